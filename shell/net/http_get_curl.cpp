#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "core/runtime.h"
#include "http_get.h"
#include "http_text.h"
#include "net/http_client.h"
#include "net/transfer_loop.h"

namespace app {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* s) const { curl_free(s); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFree>;

constexpr long kBufferSize = 256 * 1024;

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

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
    const bool relative = rc == CURLUE_BAD_SCHEME && url.find(':') == std::string::npos;
    return std::unexpected(
        http_error_text("builder error", {}, relative ? "relative URL without a base" : curl_url_strerror(rc)));
  }
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK)
    return std::unexpected(http_error_text("builder error", {}, "URL cannot be formed"));
  CurlText full(raw);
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
  shell::net::Easy handle;
  CURL* easy = nullptr;
  HttpSink owned_sink;  // for transfers that outlive their caller's frame
  const HttpSink* sink = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  long status = 0;
  bool location = false;   // the current response names a Location
  bool head_done = false;  // the final response head has arrived
  bool stopped = false;    // a sink said stop
  bool secure_start = false;  // the first address is https: no redirect leads to http

  std::string effective_url() const {
    char* u = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &u);
    return u ? u : "";
  }

  bool deliver_head() {
    head_done = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const auto announced = length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt;
    if (!sink->head({status, effective_url(), announced})) stopped = true;
    return !stopped;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  if (t.head_done) return len;  // trailers
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    t.location = false;
    t.status = 0;
    if (auto sp = line.find(' '); sp != std::string_view::npos)
      t.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (starts_with_nocase(line, "location:")) {
    t.location = !trim(line.substr(9)).empty();
  } else if (trim(line).empty()) {
    // Interim answers and redirects the client follows are not the final head.
    if (t.status >= 100 && t.status < 200) return len;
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

std::string cause_text(CURLcode rc, const char* errbuf) {
  std::string_view text = errbuf[0] ? trim(errbuf) : curl_easy_strerror(rc);
  return std::string(text);
}

// The handle for url with the client's rules (net/http_client.h) and our callbacks.
std::expected<void, HttpFailure> set_up(Transfer& t, const std::string& url) {
  auto request_url = checked_url(url);
  if (!request_url) return std::unexpected(HttpFailure{HttpStage::request, request_url.error()});
  t.handle = shell::net::new_easy();
  if (!t.handle) return std::unexpected(HttpFailure{HttpStage::request, "не удалось создать HTTP-клиент"});
  t.easy = t.handle.get();
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, request_url->c_str());
  t.secure_start = request_url->starts_with("https:");
  if (t.secure_start) curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  return {};
}

HttpOutcome finish(Transfer& t, CURLcode rc) {
  if (t.stopped) return std::unexpected(HttpFailure{HttpStage::stopped, {}});
  if (rc == CURLE_ABORTED_BY_CALLBACK && shell::runtime::stopping())
    return std::unexpected(HttpFailure{HttpStage::aborted, {}});
  CURL* e = t.easy;
  const char* errbuf = t.errbuf;
  if (rc != CURLE_OK) {
    const auto at = t.effective_url();
    if (t.head_done)
      return std::unexpected(
          HttpFailure{HttpStage::body, http_error_text("request or response body error", at, cause_text(rc, errbuf))});
    long redirects = 0;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &redirects);
    std::string text;
    if (rc == CURLE_TOO_MANY_REDIRECTS) text = http_error_text("error following redirect", at, "too many redirects");
    else if (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0 && t.secure_start && at.starts_with("http:"))
      text = http_error_text("error following redirect", at, kInsecureRedirectText);
    else if (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0)
      text = http_error_text("error following redirect", at, cause_text(rc, errbuf));
    else text = http_error_text("error sending request", at, cause_text(rc, errbuf));
    return std::unexpected(HttpFailure{HttpStage::request, std::move(text)});
  }
  // A response without a head line of its own (never seen in practice) still counts.
  if (!t.head_done) {
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.status);
    if (!t.deliver_head()) return std::unexpected(HttpFailure{HttpStage::stopped, {}});
  }
  return {};
}

}  // namespace

HttpOutcome http_get(const std::string& url, const HttpSink& sink) {
  Transfer t;
  t.sink = &sink;
  if (auto ready = set_up(t, url); !ready) return ready;
  return finish(t, shell::net::perform(t.easy));
}

void http_get_async(std::string url, HttpSink sink, std::function<void(const HttpOutcome&)> done) {
  auto t = std::make_shared<Transfer>();
  t->owned_sink = std::move(sink);
  t->sink = &t->owned_sink;
  if (auto ready = set_up(*t, url); !ready) return done(ready);
  shell::net::start_transfer(t->easy, [t, done = std::move(done)](CURLcode rc) { done(finish(*t, rc)); });
}

}  // namespace app
