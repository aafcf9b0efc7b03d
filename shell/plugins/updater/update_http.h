#pragma once
// GET for the update manifest and package, on libcurl with the same client rules as
// the application's downloads: http and https only, at most 9 redirects, proxy
// variables honoured, no time-out. The transfers run on the transfer loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace shell::updater {

struct Fetched {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// Called while a successful (2xx) answer's body arrives: once with the announced
// length (if any) when the first byte is in, then once per received chunk.
struct BodyProgress {
  std::function<void(std::optional<std::uint64_t>)> started;
  std::function<void(std::size_t)> chunk;
};

// Transport failures are errors; any answered status is a result, with the body only
// for 2xx answers.
// Blocks the calling thread (tests).
Result<Fetched> http_get(const std::string& url, const BodyProgress* progress = nullptr);

// Returns at once; `done` runs on the transfer loop's thread once the GET has ended, as
// do the progress callbacks. Closing the application ends it with an error that
// nobody hears any more.
void http_get_async(std::string url, BodyProgress progress, std::function<void(Result<Fetched>)> done);

}  // namespace shell::updater
