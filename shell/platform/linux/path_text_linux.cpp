#include "core/path_text.h"

// Paths are bytes here, and the page's texts are their UTF-8 spelling.
namespace shell {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace shell
