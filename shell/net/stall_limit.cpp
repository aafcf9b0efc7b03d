#include "stall_limit.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace app {
namespace {

#ifdef MORVALE_TEST_HOOKS
// Test builds: MORVALE_TEST_STALL_SECONDS (whole seconds, 1 or more) shortens the window.
std::int64_t first_window() {
  const char* v = std::getenv("MORVALE_TEST_STALL_SECONDS");
  const long n = v ? std::strtol(v, nullptr, 10) : 0;
  return n > 0 ? n : kStallLimit.window.count();
}
#else
constexpr std::int64_t first_window() { return kStallLimit.window.count(); }
#endif

std::atomic<std::uint32_t> g_bytes{kStallLimit.bytes_per_second};
std::atomic<std::int64_t> g_seconds{first_window()};

}  // namespace

StallLimit stall_limit() { return {g_bytes.load(), std::chrono::seconds(g_seconds.load())}; }

void set_stall_limit_for_tests(StallLimit limit) {
  g_bytes = limit.bytes_per_second;
  g_seconds = limit.window.count();
}

}  // namespace app
