#include <windows.h>

#include "plugins/os/os_info.h"
#include "wide_text.h"

namespace shell {
namespace {

// The system's own version: GetVersionEx answers what the manifest claims, and ntdll's
// RtlGetVersion what really runs.
std::string system_version() {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!get || get(&v) != 0) return {};
  return std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
         std::to_string(v.dwBuildNumber);
}

std::optional<std::string> user_locale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  if (n <= 1) return std::nullopt;
  return windows::narrow({name, static_cast<std::size_t>(n - 1)});
}

}  // namespace

OsFacts os_facts() { return {"windows", "windows", "exe", system_version(), user_locale()}; }

}  // namespace shell
