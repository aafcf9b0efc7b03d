// Closing the application ends every WinHTTP transfer: the runtime's shutdown aborts
// them. A program of its own, since a process shuts down once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "core/runtime.h"
#include "net/http_get.h"
#include "loopback_server.h"

namespace app {
namespace {

// What one transfer was told, and whether its sink was called after the answer.
struct Seen {
  std::mutex mu;
  std::vector<HttpOutcome> outcomes;
  std::atomic<int> late{0};
  std::function<void()> on_body;  // runs inside the body sink
};

struct Watched {
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::shared_ptr<std::atomic<bool>> answered = std::make_shared<std::atomic<bool>>(false);

  void start(const std::string& url) {
    http_get_async(url,
                   {.head =
                        [seen = seen, answered = answered](const HttpHead&) {
                          if (*answered) ++seen->late;
                          return true;
                        },
                    .body =
                        [seen = seen, answered = answered](std::string_view) {
                          if (*answered) ++seen->late;
                          if (seen->on_body) seen->on_body();
                          return true;
                        }},
                   [seen = seen, answered = answered](const HttpOutcome& o) {
                     std::lock_guard lock(seen->mu);
                     seen->outcomes.push_back(o);
                     *answered = true;
                   });
  }
};

TEST(HttpGetWindowsShutdown, closing_aborts_every_waiting_transfer_and_later_ones_at_once) {
  test::StallingServer silent;
  // A head and the first piece of a body that never goes on.
  std::string piece = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
  piece.append(1000, 'z');
  test::StallingServer mid_body(piece);
  std::vector<Watched> transfers(21);
  for (std::size_t i = 0; i + 1 < transfers.size(); ++i) transfers[i].start(silent.url("/stall/" + std::to_string(i)));
  // The last is inside its body sink (a slow write, say) when the close comes: it is
  // answered as the sink returns, before the shutdown does.
  std::atomic<bool> in_sink{false};
  transfers.back().seen->on_body = [&in_sink] {
    in_sink = true;
    test::eventually([] { return shell::runtime::stopping(); });
    Sleep(50);
  };
  transfers.back().start(mid_body.url("/piece"));
  ASSERT_TRUE(silent.wait_for_connections(transfers.size() - 1));
  ASSERT_TRUE(test::eventually([&] { return in_sink.load(); }));

  const auto closing = std::chrono::steady_clock::now();
  shell::runtime::shutdown(std::chrono::seconds(1));
  const auto took = std::chrono::steady_clock::now() - closing;
  std::cout << "shutdown with " << transfers.size() << " waiting transfers took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";

  // Each has its answer by the time the shutdown returns, and only one.
  for (auto& t : transfers) {
    std::lock_guard lock(t.seen->mu);
    ASSERT_EQ(t.seen->outcomes.size(), 1u);
    ASSERT_FALSE(t.seen->outcomes[0]);
    EXPECT_EQ(t.seen->outcomes[0].error().stage, HttpStage::aborted);
  }

  Watched after;
  after.start(silent.url("/after"));
  {
    std::lock_guard lock(after.seen->mu);
    ASSERT_EQ(after.seen->outcomes.size(), 1u);
    EXPECT_EQ(after.seen->outcomes[0].error().stage, HttpStage::aborted);
  }

  // The servers hanging up now reaches nobody: no sink runs after its answer, and no
  // transfer is answered twice.
  silent.hang_up();
  mid_body.hang_up();
  Sleep(200);
  for (auto& t : transfers) {
    std::lock_guard lock(t.seen->mu);
    EXPECT_EQ(t.seen->outcomes.size(), 1u);
    EXPECT_EQ(t.seen->late.load(), 0);
  }
}

}  // namespace
}  // namespace app
