#pragma once
#include <windows.h>
// after windows.h, which it needs
#include <winhttp.h>

#include <expected>
#include <optional>
#include <string>

// The address side of a WinHTTP request: what may be requested, and where a redirect leads.
namespace app::winhttp {

struct Target {
  bool https = false;
  INTERNET_PORT port = 0;
  std::wstring host, path;
};

// An address the client may request (http or https with a host), or the client's error
// text for why not. `url` is the same address as UTF-8, for the text.
std::expected<Target, std::string> target_of(const std::wstring& wide, const std::string& url);

// The address without its "#fragment", which names a place in the answer and is never sent.
std::wstring without_fragment(std::wstring url);

// A redirect's target against the address that answered it, without its fragment.
std::optional<std::wstring> resolve(const std::wstring& base, const std::wstring& location);

// WinHTTP's text for one of its codes, with the code.
std::string error_text(DWORD code);

}  // namespace app::winhttp
