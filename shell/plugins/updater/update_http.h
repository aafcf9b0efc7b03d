#pragma once
// GET for the update manifest and package, on the application's GET (net/http_get.h):
// the same client rules and error texts as the downloads.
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
// for 2xx answers. Returns at once; `done` runs on the client's own threads once the GET
// has ended, as do the progress callbacks. Closing the application ends it with an
// error that nobody hears any more.
void http_get_async(std::string url, BodyProgress progress, std::function<void(Result<Fetched>)> done);

}  // namespace shell::updater
