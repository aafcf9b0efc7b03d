// The download client on WinHTTP. Proxies: the proxy variables when one is set for the
// address's scheme, otherwise the user's Internet Settings (a fixed proxy, or the
// configuration script or discovery those settings ask for).
#include <windows.h>
// after windows.h, which it needs
#include <shlwapi.h>
#include <winhttp.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "http_get.h"
#include "http_text.h"
#include "wide_text.h"

namespace app {
namespace {

using shell::windows::narrow;
using shell::windows::widen;

constexpr DWORD kMaxRedirects = 9;  // in a row; the tenth fails

struct InternetClose {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, InternetClose>;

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

// The proxy the variables name for this scheme, as curl reads them.
std::optional<std::string> proxy_variable(bool https) {
  static constexpr const char* kHttps[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  static constexpr const char* kHttp[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : https ? kHttps : kHttp)
    if (auto v = env(name)) return v;
  return std::nullopt;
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

struct Proxy {
  std::wstring server, bypass;
};

// The user's Internet Settings for one address: the configuration script or discovery
// they ask for, else their fixed proxy. A script or discovery that finds nothing leaves
// the fixed proxy or none, as the system's own clients do.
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
      std::optional<Proxy> found;
      if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy)
        found = Proxy{info.lpszProxy, info.lpszProxyBypass ? info.lpszProxyBypass : L""};
      if (info.lpszProxy) GlobalFree(info.lpszProxy);
      if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
      if (found) return found;
    }
  }
  if (ie.config.lpszProxy) return Proxy{ie.config.lpszProxy, ie.config.lpszProxyBypass ? ie.config.lpszProxyBypass : L""};
  return std::nullopt;
}

// The proxy variables when one is set for the scheme, else the Internet Settings.
std::optional<Proxy> proxy_for(const std::wstring& url, bool https) {
  if (auto variable = proxy_variable(https))
    return Proxy{proxy_server(*variable), bypass_list(env("no_proxy").value_or(env("NO_PROXY").value_or("")))};
  return internet_settings_proxy(url);
}

std::unexpected<HttpFailure> failure(HttpStage stage, std::string text) {
  return std::unexpected(HttpFailure{stage, std::move(text)});
}

std::optional<std::wstring> header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

// A redirect's target against the address that answered it.
std::optional<std::wstring> resolve(const std::wstring& base, const std::wstring& location) {
  DWORD size = 0;
  wchar_t probe[1];
  UrlCombineW(base.c_str(), location.c_str(), probe, &size, 0);
  if (size == 0) return std::nullopt;
  std::wstring out(size, L'\0');
  if (FAILED(UrlCombineW(base.c_str(), location.c_str(), out.data(), &size, 0))) return std::nullopt;
  out.resize(size);
  return out;
}

bool is_followed_redirect(DWORD status) { return status >= 300 && status < 400 && status != 304; }

struct Target {
  bool https = false;
  INTERNET_PORT port = 0;
  std::wstring host, path;
};

// An address the client may request, or why not.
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

struct Hop {
  Handle session, connection, request;
};

}  // namespace

// Redirects are followed here rather than by WinHTTP, so that the count, the schemes
// allowed and the address reported are the same as on every other platform.
std::expected<void, HttpFailure> http_get(const std::string& url, const HttpSink& sink) {
  std::wstring current = widen(url);
  if (auto hash = current.find(L'#'); hash != std::wstring::npos) current.resize(hash);  // never sent
  Hop hop;
  for (DWORD redirects = 0;; ++redirects) {
    const std::string at = narrow(current);
    auto target = target_of(current, at);
    if (!target) {
      if (redirects == 0) return failure(HttpStage::request, target.error());
      return failure(HttpStage::request, http_error_text("error following redirect", at, "URL scheme is not allowed"));
    }
    auto sending = [&](DWORD e) {
      return failure(HttpStage::request, http_error_text("error sending request", at, error_text(e)));
    };
    const auto proxy = proxy_for(current, target->https);
    // No user agent: the request carries no header of ours but Accept.
    hop.request.reset();
    hop.connection.reset();
    hop.session.reset(WinHttpOpen(nullptr, proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  proxy ? proxy->server.c_str() : WINHTTP_NO_PROXY_NAME,
                                  proxy && !proxy->bypass.empty() ? proxy->bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
    if (!hop.session) return sending(GetLastError());
    WinHttpSetTimeouts(hop.session.get(), 0, 0, 0, 0);  // 0: wait as long as the connection lives
    hop.connection.reset(WinHttpConnect(hop.session.get(), target->host.c_str(), target->port, 0));
    if (!hop.connection) return sending(GetLastError());
    const wchar_t* accept[] = {L"*/*", nullptr};
    hop.request.reset(WinHttpOpenRequest(hop.connection.get(), L"GET", target->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         accept, target->https ? WINHTTP_FLAG_SECURE : 0));
    if (!hop.request) return sending(GetLastError());
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(hop.request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    if (!WinHttpSendRequest(hop.request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(hop.request.get(), nullptr))
      return sending(GetLastError());

    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(hop.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (is_followed_redirect(status)) {
      if (auto location = header(hop.request.get(), WINHTTP_QUERY_LOCATION); location && !location->empty()) {
        if (redirects == kMaxRedirects)
          return failure(HttpStage::request, http_error_text("error following redirect", at, "too many redirects"));
        auto next = resolve(current, *location);
        if (!next) return failure(HttpStage::request, http_error_text("error following redirect", at, "invalid Location"));
        current = std::move(*next);
        continue;
      }
    }
    if (!sink.head({static_cast<long>(status), at})) return failure(HttpStage::stopped, {});
    break;
  }

  const std::string at = narrow(current);
  // A body that ends before its announced length did not arrive whole.
  std::optional<std::uint64_t> announced;
  if (auto length = header(hop.request.get(), WINHTTP_QUERY_CONTENT_LENGTH); length && !header(hop.request.get(), WINHTTP_QUERY_TRANSFER_ENCODING))
    announced = std::wcstoull(length->c_str(), nullptr, 10);
  std::uint64_t received = 0;
  std::vector<char> buf(256 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(hop.request.get(), buf.data(), static_cast<DWORD>(buf.size()), &got))
      return failure(HttpStage::body, http_error_text("request or response body error", at, error_text(GetLastError())));
    if (got == 0) break;
    received += got;
    if (!sink.body({buf.data(), got})) return failure(HttpStage::stopped, {});
  }
  if (announced && received < *announced)
    return failure(HttpStage::body, http_error_text("request or response body error", at, "connection closed before the whole body arrived"));
  return {};
}

// A thread of its own per transfer, so a slow server holds no pool thread; WinHTTP's
// asynchronous mode could drive them all from one.
void http_get_async(std::string url, HttpSink sink, std::function<void(const HttpOutcome&)> done) {
  std::thread([url = std::move(url), sink = std::move(sink), done = std::move(done)] {
    done(http_get(url, sink));
  }).detach();
}

}  // namespace app
