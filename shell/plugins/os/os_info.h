#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// What the os plugin answers, as the platform reports it (os_info_linux.cpp,
// os_info_windows.cpp).
struct OsFacts {
  std::string_view family;         // "unix", "windows"
  std::string_view type;           // "linux", "windows": os_type and platform
  std::string_view exe_extension;  // "", "exe"
  std::string version;             // the kernel release; Windows' major.minor.build
  std::optional<std::string> locale;  // the user's locale as a BCP-47 tag
};
OsFacts os_facts();

// A POSIX locale name ("ru_RU.UTF-8") as a BCP-47 tag ("ru-RU"); none for C/POSIX.
std::optional<std::string> bcp47_locale(std::string_view posix);
}  // namespace shell
