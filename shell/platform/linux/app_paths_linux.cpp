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

Result<std::filesystem::path> user_folder(UserFolder which) {
  auto home = [] { const char* h = std::getenv("HOME"); return std::filesystem::path(h ? h : "/"); };
  auto xdg = [&](const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    return v && *v ? std::filesystem::path(v) : home() / fallback;
  };
  switch (which) {
    case UserFolder::cache: return xdg("XDG_CACHE_HOME", ".cache");
    case UserFolder::config: return xdg("XDG_CONFIG_HOME", ".config");
    case UserFolder::data:
    case UserFolder::local_data: return xdg("XDG_DATA_HOME", ".local/share");
    case UserFolder::home: return home();
  }
  return fail("unknown path");
}

}  // namespace shell
