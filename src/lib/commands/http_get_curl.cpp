/*
 * Runs one blocking GET on libcurl. The address is checked and normalised first, curl follows
 * redirects itself, and the caller's HttpSink receives the final response's status and address,
 * then the body in pieces. The header and body callbacks share a Transfer: each status line resets
 * its status and Location flag, the blank line that ends a head decides whether that head is the
 * final one, and body bytes reach the sink only after that. A sink answering false makes a
 * callback return 0, which aborts curl, and the call then reports HttpStage::stopped whatever
 * curl's own code. Other failures are sorted by whether the final head had arrived: body failures
 * after it, request or redirect failures before it.
 */
#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "http_get.h"
#include "http_text.h"

namespace app {
namespace {

// Let the unique_ptrs release curl objects on every return path.
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* s) const { curl_free(s); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFree>;

constexpr long kMaxRedirects = 9;
constexpr long kBufferSize = 256 * 1024;

// curl_global_init must run once before easy handles are used, and must not run at the same time
// on two threads; call_once covers both.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only s is lowered, so prefix must already be lowercase: "Location:" matches "location:".
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Trailing CR and LF go too, because header lines arrive with their line end.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The address as the client will request it, or the "builder error" text.
std::expected<std::string, std::string> checked_url(const std::string& url) {
  Url u(curl_url());
  if (!u) return std::unexpected(http_error_text("builder error", {}, "out of memory"));
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0)) {
    // For example "files/a.zip": a bad scheme and no colon at all is reported as a relative
    // address.
    const bool relative = rc == CURLUE_BAD_SCHEME && url.find(':') == std::string::npos;
    return std::unexpected(
        http_error_text("builder error", {}, relative ? "relative URL without a base" : curl_url_strerror(rc)));
  }
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK)
    return std::unexpected(http_error_text("builder error", {}, "URL cannot be formed"));
  CurlText full(raw);
  // Reset so that a failed scheme lookup leaves null, which reads as an empty scheme and is
  // refused below.
  raw = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0);
  CurlText scheme(raw);
  std::string_view sv = scheme ? scheme.get() : "";
  if (sv != "http" && sv != "https")
    return std::unexpected(http_error_text("builder error", full.get(), "URL scheme is not allowed"));
  return std::string(full.get());
}

// One transfer's bookkeeping, shared with the curl callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const HttpSink* sink = nullptr;
  // Status of the response whose head is being read; each status line resets it.
  long status = 0;
  bool location = false;   // the current response names a Location
  bool head_done = false;  // the final response head has arrived
  bool stopped = false;    // a sink said stop

  // curl's last requested address, so after redirects the head reports where the body came from.
  std::string effective_url() const {
    char* u = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &u);
    return u ? u : "";
  }

  bool deliver_head() {
    // Set before the sink is called, so header lines that follow count as trailers even when the
    // sink stops.
    head_done = true;
    if (!sink->head({status, effective_url()})) stopped = true;
    return !stopped;
  }
};

// curl calls this once per line of every head, interim 1xx and redirect heads included; returning
// fewer bytes than given aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  if (t.head_done) return len;  // trailers
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    t.location = false;
    t.status = 0;
    // "HTTP/1.1 404 Not Found" gives "404"; a status line with no space leaves 0.
    if (auto sp = line.find(' '); sp != std::string_view::npos)
      t.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (starts_with_nocase(line, "location:")) {
    // 9 is the length of "location:"; an empty value does not count.
    t.location = !trim(line.substr(9)).empty();
  } else if (trim(line).empty()) {
    // Interim answers and redirects the client follows are not the final head.
    if (t.status >= 100 && t.status < 200) return len;
    // A 302 with a Location is followed by curl, so its head is skipped; a 302 without one is
    // delivered as final.
    if (t.status >= 300 && t.status < 400 && t.location) return len;
    if (!t.deliver_head()) return 0;
  }
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  if (!t.head_done) return len;  // body of a redirect being followed
  if (!t.sink->body({data, len})) {
    t.stopped = true;
    return 0;
  }
  return len;
}

// errbuf is empty unless curl wrote its own, more specific message, so the generic text for the
// code is the fallback.
std::string cause_text(CURLcode rc, const char* errbuf) {
  std::string_view text = errbuf[0] ? trim(errbuf) : curl_easy_strerror(rc);
  return std::string(text);
}

}  // namespace

std::expected<void, HttpFailure> http_get(const std::string& url, const HttpSink& sink) {
  auto request_url = checked_url(url);
  if (!request_url) return std::unexpected(HttpFailure{HttpStage::request, request_url.error()});

  global_init();
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(HttpFailure{HttpStage::request, "не удалось создать HTTP-клиент"});
  Transfer t;
  t.easy = easy.get();
  t.sink = &sink;
  // Zeroed so that cause_text can tell whether curl wrote into it; it must live until
  // curl_easy_perform returns.
  char errbuf[CURL_ERROR_SIZE] = {};

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request_url->c_str());
  // The first request and every redirect are limited to the schemes checked_url allows.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals, as calls on several threads need.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to CONNECT never reaches on_header, so its status line is never taken for the
  // server's.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  // t lives on this stack frame for the whole of curl_easy_perform.
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  // The library's built-in CA bundle otherwise shadows OpenSSL's own overrides of the
  // system store.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(e, CURLOPT_CAINFO, file);
  if (const char* path = std::getenv("SSL_CERT_DIR"); path && *path) curl_easy_setopt(e, CURLOPT_CAPATH, path);

  const CURLcode rc = curl_easy_perform(e);
  // Checked before rc: a callback returning 0 makes curl fail, but the stop is reported without
  // text.
  if (t.stopped) return std::unexpected(HttpFailure{HttpStage::stopped, {}});
  if (rc != CURLE_OK) {
    const auto at = t.effective_url();
    if (t.head_done)
      return std::unexpected(
          HttpFailure{HttpStage::body, http_error_text("request or response body error", at, cause_text(rc, errbuf))});
    long redirects = 0;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &redirects);
    std::string text;
    if (rc == CURLE_TOO_MANY_REDIRECTS) text = http_error_text("error following redirect", at, "too many redirects");
    else if (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0)
      text = http_error_text("error following redirect", at, cause_text(rc, errbuf));
    else text = http_error_text("error sending request", at, cause_text(rc, errbuf));
    return std::unexpected(HttpFailure{HttpStage::request, std::move(text)});
  }
  // A response without a head line of its own (never seen in practice) still counts.
  if (!t.head_done) {
    // Takes the status curl recorded for the last response; the sink may still stop here.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.status);
    if (!t.deliver_head()) return std::unexpected(HttpFailure{HttpStage::stopped, {}});
  }
  return {};
}

}  // namespace app
