#include "core/app_paths.h"

#include <cstdlib>

namespace shell {

Result<std::filesystem::path> app_data_dir_for(std::string_view identifier) {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    // The path resolver's text when the user's data folder cannot be found.
    return fail("unknown path");
  }
  return base / std::string(identifier);
}

}  // namespace shell
