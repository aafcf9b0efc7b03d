#pragma once
// GET for the update manifest and package, on libcurl with the same client rules as
// the application's downloads: http and https only, at most 9 redirects, proxy
// variables honoured, no time-out. Blocks the calling thread; run it on a pool.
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
Result<Fetched> http_get(const std::string& url, const BodyProgress* progress = nullptr);

}  // namespace shell::updater
