#pragma once
#include <filesystem>
#include <string_view>

namespace app {

// What a call sees when a name or path would leave the application data directory.
inline constexpr std::string_view kOutsideDataDir = "Путь вне папки приложения";

// A page-chosen name below a folder of ours: relative, no "..", no NUL.
bool is_contained_relative(std::string_view name);

// Whether path, with its links resolved, lies inside base (also with links resolved).
// Missing trailing components are allowed; they cannot be links.
bool lies_inside(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace app
