#include "http_client.h"

#include <cstdlib>
#include <mutex>

#include "net/stall_limit.h"

namespace shell::net {

Easy new_easy() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Easy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 9L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Every transfer on a connection of its own, closed after it: what an earlier answer
  // left on a connection (bytes past its length) never spoils a later one.
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  // No time-out, but a transfer that stalls ends.
  const auto stall = app::stall_limit();
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(stall.bytes_per_second));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall.window.count()));
  // A lookup that never answers is left behind instead of waited for when its
  // transfer goes, so closing never waits on the system's resolver.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  // The library's built-in CA bundle otherwise shadows OpenSSL's own overrides of the
  // system store.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(e, CURLOPT_CAINFO, file);
  if (const char* path = std::getenv("SSL_CERT_DIR"); path && *path) curl_easy_setopt(e, CURLOPT_CAPATH, path);
  return easy;
}

}  // namespace shell::net
