#pragma once
#include <chrono>
#include <cstdint>

// When a GET counts as stalled: less than `bytes_per_second` on average over `window`,
// from the request on (a peer that accepts and never answers, or a body that stops or
// trickles after its head). The client then ends the transfer with an error, so that
// every wait on a server ends.
namespace app {

struct StallLimit {
  std::uint32_t bytes_per_second;
  std::chrono::seconds window;
};

inline constexpr StallLimit kStallLimit{1024, std::chrono::seconds(60)};

// The limit in force: kStallLimit, unless a test has set another.
StallLimit stall_limit();
// For tests only, which cannot wait a minute for a stall.
void set_stall_limit_for_tests(StallLimit limit);

}  // namespace app
