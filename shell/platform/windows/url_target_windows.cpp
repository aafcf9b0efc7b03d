#include "url_target_windows.h"

// after windows.h, which it needs
#include <shlwapi.h>

#include "http_text.h"
#include "wide_text.h"

namespace app::winhttp {

using shell::windows::narrow;

// WinHTTP's own codes have their messages in winhttp.dll, not in the system's table.
std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buf), 0,
                                 nullptr);
  std::string text = n ? narrow({buf, n}) : "WinHTTP error";
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

std::expected<Target, std::string> target_of(const std::wstring& wide, const std::string& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) {
    const DWORD e = GetLastError();
    if (url.find(':') == std::string::npos) return std::unexpected(http_error_text("builder error", {}, "relative URL without a base"));
    if (e == ERROR_WINHTTP_UNRECOGNIZED_SCHEME) return std::unexpected(http_error_text("builder error", url, "URL scheme is not allowed"));
    return std::unexpected(http_error_text("builder error", {}, error_text(e)));
  }
  Target t;
  t.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (!t.https && parts.nScheme != INTERNET_SCHEME_HTTP)
    return std::unexpected(http_error_text("builder error", url, "URL scheme is not allowed"));
  if (parts.dwHostNameLength == 0) return std::unexpected(http_error_text("builder error", {}, "empty host"));
  t.port = parts.nPort;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty()) t.path = L"/";
  return t;
}

std::wstring without_fragment(std::wstring url) {
  if (auto hash = url.find(L'#'); hash != std::wstring::npos) url.resize(hash);
  return url;
}

std::optional<std::wstring> resolve(const std::wstring& base, const std::wstring& location) {
  DWORD size = 0;
  wchar_t probe[1];
  UrlCombineW(base.c_str(), location.c_str(), probe, &size, 0);
  if (size == 0) return std::nullopt;
  std::wstring out(size, L'\0');
  if (FAILED(UrlCombineW(base.c_str(), location.c_str(), out.data(), &size, 0))) return std::nullopt;
  out.resize(size);
  return without_fragment(std::move(out));
}

}  // namespace app::winhttp
