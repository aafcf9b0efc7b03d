#include "transfer_loop.h"

#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/runtime.h"

namespace shell::net {
namespace {

using Done = std::function<void(CURLcode)>;

struct Loop {
  std::mutex mu;
  std::vector<std::pair<CURL*, Done>> incoming;  // handed over, not yet on the multi handle
  bool stopping = false;
  CURLM* multi = nullptr;
  std::thread thread;
  std::promise<void> ended;  // set as the loop thread returns
};

// Never destroyed: its thread may still be waiting in the library when the process
// ends without a shutdown (tests, a second launch).
Loop& loop() {
  static Loop* l = new Loop;
  return *l;
}

void drive(Loop& l) {
  struct Ended {
    Loop& l;
    ~Ended() { l.ended.set_value(); }
  } ended{l};
  std::unordered_map<CURL*, Done> active;
  for (;;) {
    std::vector<std::pair<CURL*, Done>> fresh;
    bool stop;
    {
      std::lock_guard lock(l.mu);
      fresh.swap(l.incoming);
      stop = l.stopping;
    }
    if (stop) {
      for (auto& [easy, done] : active) {
        curl_multi_remove_handle(l.multi, easy);
        done(CURLE_ABORTED_BY_CALLBACK);
      }
      for (auto& [easy, done] : fresh) done(CURLE_ABORTED_BY_CALLBACK);
      return;
    }
    for (auto& [easy, done] : fresh) {
      if (curl_multi_add_handle(l.multi, easy) != CURLM_OK) {
        done(CURLE_FAILED_INIT);
        continue;
      }
      active.emplace(easy, std::move(done));
    }
    int running = 0;
    curl_multi_perform(l.multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(l.multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      CURL* easy = m->easy_handle;
      const CURLcode rc = m->data.result;
      curl_multi_remove_handle(l.multi, easy);
      if (auto node = active.extract(easy); !node.empty()) node.mapped()(rc);
    }
    // Sleeps until a socket is ready, a timer of the library is due, or a new
    // transfer or the stop wakes it.
    curl_multi_poll(l.multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace

void start_transfer(CURL* easy, Done done) {
  Loop& l = loop();
  bool stopping;
  {
    std::lock_guard lock(l.mu);
    stopping = l.stopping;
    if (!stopping) {
      if (!l.multi) {
        l.multi = curl_multi_init();
        if (l.multi) {
          // Ends each transfer as it stops; a loop still inside the library at the
          // grace period's end is left behind.
          runtime::on_shutdown([](std::chrono::steady_clock::time_point deadline) { return stop_transfers(deadline); });
          l.thread = std::thread([&l] { drive(l); });
        }
      }
      if (l.multi) {
        l.incoming.emplace_back(easy, std::move(done));
        curl_multi_wakeup(l.multi);
        return;
      }
    }
  }
  done(stopping ? CURLE_ABORTED_BY_CALLBACK : CURLE_FAILED_INIT);
}

CURLcode perform(CURL* easy) {
  auto result = std::make_shared<std::promise<CURLcode>>();
  auto fut = result->get_future();
  start_transfer(easy, [result](CURLcode rc) { result->set_value(rc); });
  return fut.get();
}

bool stop_transfers(std::chrono::steady_clock::time_point deadline) {
  Loop& l = loop();
  {
    std::lock_guard lock(l.mu);
    if (l.stopping) return true;
    l.stopping = true;
    if (l.multi) curl_multi_wakeup(l.multi);
  }
  if (!l.thread.joinable()) return true;
  // The loop is never freed, so a thread still inside the library can be left to the
  // process's end.
  if (l.ended.get_future().wait_until(deadline) != std::future_status::ready) {
    l.thread.detach();
    return false;
  }
  l.thread.join();
  return true;
}

}  // namespace shell::net
