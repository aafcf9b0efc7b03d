#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// Paths arrive from the page and leave to it as UTF-8. A std::filesystem::path made
// from, or read as, a narrow string uses the ANSI code page on Windows, so every path
// is made and read through these two (defined by each platform).
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace shell
