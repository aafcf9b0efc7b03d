// Which page-chosen names and paths lead below a folder of ours: text rules only, the
// same on every platform; reaching the files is each platform's confine_<os>.cpp.
#include "confine.h"

#include "core/path_text.h"

namespace app {

bool is_contained_relative(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  const auto p = shell::path_from_utf8(name);
  if (p.has_root_path()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

std::optional<std::filesystem::path> relative_below(const std::filesystem::path& base,
                                                    const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos || !path.is_absolute()) return std::nullopt;
  for (const auto& part : path)
    if (part == "..") return std::nullopt;
  const auto b = base.lexically_normal(), p = path.lexically_normal();
  auto bi = b.begin(), pi = p.begin();
  for (; bi != b.end(); ++bi, ++pi) {
    if (bi->empty()) continue;  // trailing separator
    if (pi == p.end() || *pi != *bi) return std::nullopt;
  }
  std::filesystem::path rel;
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) rel /= *pi;
  if (rel.empty()) return std::nullopt;
  return rel;
}

}  // namespace app
