#include "confine.h"

#include <system_error>

namespace app {

bool is_contained_relative(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  std::filesystem::path p{std::string(name)};
  if (p.has_root_path()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

bool lies_inside(const std::filesystem::path& base, const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos || !path.is_absolute()) return false;
  std::error_code ec;
  auto root = std::filesystem::weakly_canonical(base, ec);
  if (ec) return false;
  auto real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  // weakly_canonical leaves ".." in the part that does not exist yet.
  for (const auto& part : real)
    if (part == "..") return false;
  auto r = root.begin(), p = real.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator
    if (p == real.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace app
