#include "runtime.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace shell::runtime {
namespace {

// A fixed set of threads draining one queue; threads start on first use.
class Pool {
 public:
  explicit Pool(unsigned threads) : size_(threads) {}
  ~Pool() { stop(); }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      if (threads_.empty())
        for (unsigned i = 0; i < size_; ++i) threads_.emplace_back([this] { loop(); });
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  unsigned size_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

unsigned worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n < 2 ? 2 : n;
}

Pool& workers() {
  static Pool pool(worker_count());
  return pool;
}

Pool& blocking_pool() {
  static Pool pool(16);
  return pool;
}

gboolean run_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void spawn(std::function<void()> task) { workers().push(std::move(task)); }
void spawn_blocking(std::function<void()> task) { blocking_pool().push(std::move(task)); }

void on_main(std::function<void()> fn) {
  // Always queued, even from the main thread, so callers never re-enter.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
}

void shutdown() {
  workers().stop();
  blocking_pool().stop();
}

}  // namespace shell::runtime
