#include "proxy_choice_windows.h"

#include <cstdlib>

#include "wide_text.h"
#include "winhttp_handle.h"

namespace app::winhttp {
namespace {

using shell::windows::widen;

std::optional<std::string> env(const char* name) {
  if (const char* v = std::getenv(name); v && *v) return std::string(v);
  return std::nullopt;
}

// "http://host:port/" as the variables hold it; WinHTTP wants "host:port".
std::wstring proxy_server(std::string value) {
  if (auto at = value.find("://"); at != std::string::npos) value.erase(0, at + 3);
  while (!value.empty() && value.back() == '/') value.pop_back();
  return widen(value);
}

// no_proxy's "example.com,.local" as WinHTTP's "example.com;*.example.com;*.local".
std::wstring bypass_list(const std::string& no_proxy) {
  std::wstring out;
  std::size_t start = 0;
  while (start <= no_proxy.size()) {
    std::size_t comma = no_proxy.find(',', start);
    if (comma == std::string::npos) comma = no_proxy.size();
    std::string entry = no_proxy.substr(start, comma - start);
    while (!entry.empty() && entry.front() == ' ') entry.erase(0, 1);
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    if (!entry.empty()) {
      if (!out.empty()) out += L';';
      if (entry == "*") {
        out += L"*";
      } else {
        if (entry.front() == '.') entry.erase(0, 1);
        out += widen(entry) + L";*." + widen(entry);
      }
    }
    start = comma + 1;
  }
  return out;
}

struct IeProxy {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  bool read = false;
  IeProxy() { read = WinHttpGetIEProxyConfigForCurrentUser(&config); }
  ~IeProxy() {
    for (wchar_t* s : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
      if (s) GlobalFree(s);
  }
};

// The user's Internet Settings for one address: what the configuration script or
// discovery they ask for answers, DIRECT included; their fixed proxy only when there is
// no such answer (no script found, or it failed), as the system's own clients do.
std::optional<Proxy> internet_settings_proxy(const std::wstring& url) {
  IeProxy ie;
  if (!ie.read) return std::nullopt;
  if (ie.config.fAutoDetect || ie.config.lpszAutoConfigUrl) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (ie.config.lpszAutoConfigUrl) {
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = ie.config.lpszAutoConfigUrl;
    } else {
      options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    Handle probe(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    WINHTTP_PROXY_INFO info{};
    if (probe && WinHttpGetProxyForUrl(probe.get(), url.c_str(), &options, &info)) {
      std::optional<Proxy> found;  // none: the script said DIRECT
      if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy)
        found = Proxy{info.lpszProxy, info.lpszProxyBypass ? info.lpszProxyBypass : L""};
      if (info.lpszProxy) GlobalFree(info.lpszProxy);
      if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
      return found;
    }
  }
  if (ie.config.lpszProxy) return Proxy{ie.config.lpszProxy, ie.config.lpszProxyBypass ? ie.config.lpszProxyBypass : L""};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> proxy_variable(bool https) {
  static constexpr const char* kHttps[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  static constexpr const char* kHttp[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : https ? kHttps : kHttp)
    if (auto v = env(name)) return v;
  return std::nullopt;
}

bool internet_settings_look_up() {
  IeProxy ie;
  return ie.read && (ie.config.fAutoDetect || ie.config.lpszAutoConfigUrl);
}

// The proxy variables when one is set for the scheme, else the Internet Settings.
std::optional<Proxy> proxy_for(const std::wstring& url, bool https) {
  if (auto variable = proxy_variable(https))
    return Proxy{proxy_server(*variable), bypass_list(env("no_proxy").value_or(env("NO_PROXY").value_or("")))};
  return internet_settings_proxy(url);
}

}  // namespace app::winhttp
