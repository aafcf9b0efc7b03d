// Closing while a transfer's sink is slower than the shutdown's grace period: the
// shutdown reports that it did not settle, so the caller ends the process without
// freeing what the sink still uses. A program of its own, since a process shuts down once.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "core/runtime.h"
#include "net/http_get.h"
#include "loopback_server.h"

namespace app {
namespace {

TEST(HttpGetWindowsShutdown, a_sink_slower_than_the_grace_period_leaves_the_shutdown_unsettled) {
  std::string piece = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
  piece.append(1000, 'z');
  test::StallingServer mid_body(piece);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> in_sink{false};
  struct Answer {
    std::mutex mu;
    std::optional<HttpOutcome> outcome;
  };
  auto answer = std::make_shared<Answer>();
  http_get_async(mid_body.url("/piece"),
                 {.head = [](const HttpHead&) { return true; },
                  .body =
                      [&in_sink, release](std::string_view) {
                        in_sink = true;
                        WaitForSingleObject(release, INFINITE);  // a write that outlasts the close
                        return true;
                      }},
                 [answer](const HttpOutcome& o) {
                   std::lock_guard lock(answer->mu);
                   answer->outcome = o;
                 });
  ASSERT_TRUE(test::eventually([&] { return in_sink.load(); }));

  EXPECT_FALSE(shell::runtime::shutdown(std::chrono::milliseconds(200)));
  {
    std::lock_guard lock(answer->mu);
    EXPECT_FALSE(answer->outcome) << "answered while its sink still ran";
  }

  // Once the sink returns, the transfer is answered as aborted, and only then.
  SetEvent(release);
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(answer->mu);
    return answer->outcome.has_value();
  }));
  std::lock_guard lock(answer->mu);
  ASSERT_FALSE(*answer->outcome);
  EXPECT_EQ(answer->outcome->error().stage, HttpStage::aborted);
  mid_body.hang_up();
  CloseHandle(release);
}

}  // namespace
}  // namespace app
