#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// One GET through the platform's HTTP client: libcurl on Linux (http_get_curl.cpp),
// WinHTTP on Windows (http_get_windows.cpp). Both follow the same rules: http and https
// only, and an https start never leads on to http; at most 9 redirects in a row; no
// time-out, but a transfer that stalls fails (stall_limit.h); a connection of its own
// for every GET, never one kept from an earlier answer; Accept "*/*" and no other header
// of ours (no user agent, cookies or compression offer); the proxy variables, or else
// the system's proxy settings; the system's TLS and certificate validation.
namespace app {

struct HttpHead {
  long status = 0;
  std::string url;  // where the final answer came from
  std::optional<std::uint64_t> length{};  // the announced body length, when there is one
};

struct HttpSink {
  // The final response head (not interim answers, not redirects being followed).
  // False ends the transfer; the caller keeps its own reason.
  std::function<bool(const HttpHead&)> head;
  // Each piece of the final body, in order. False ends the transfer.
  std::function<bool(std::string_view)> body;
};

enum class HttpStage {
  request,  // no final head: the address, the connection, TLS, redirects
  body,     // the head arrived, the body did not arrive whole
  stopped,  // a sink callback said stop
  aborted,  // the application is closing
};

struct HttpFailure {
  HttpStage stage;
  std::string text;  // the client's error text (http_text.h)
};

using HttpOutcome = std::expected<void, HttpFailure>;

// Blocks the calling thread for the whole transfer.
HttpOutcome http_get(const std::string& url, const HttpSink& sink);

// The same GET without a waiting thread of the caller's: returns at once, and `done`
// runs once with the outcome on the client's own threads (the curl loop; WinHTTP's
// completions), as do the sink's callbacks (which must not block). Closing the
// application (the runtime's shutdown) ends it with HttpStage::aborted.
void http_get_async(std::string url, HttpSink sink, std::function<void(const HttpOutcome&)> done);

}  // namespace app
