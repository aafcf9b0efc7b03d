#include "runtime.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace shell::runtime {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_stopping{false};

// Waits until `deadline` for every thread of a pool to end (lock held on `exited`),
// then joins them, or leaves them be when one is still stuck. True when all ended.
bool wait_for_threads(std::unique_lock<std::mutex>& lock, std::condition_variable& exited,
                      Clock::time_point deadline, const unsigned& alive, std::vector<std::thread>& threads) {
  const bool ended = exited.wait_until(lock, deadline, [&alive] { return alive == 0; });
  auto taken = std::move(threads);
  threads.clear();
  lock.unlock();
  for (auto& t : taken) {
    if (ended) t.join();
    else t.detach();
  }
  return ended;
}

// Adds a thread to a pool (lock held) when more jobs wait than threads are idle and the
// pool is not full, so a pool holds only the threads its busiest moment needed. Each
// thread counts as alive until its loop returns.
template <class Loop>
void grow(std::vector<std::thread>& threads, unsigned size, std::size_t waiting_jobs, unsigned idle,
          unsigned& alive, Loop loop) {
  if (waiting_jobs <= idle || threads.size() >= size) return;
  threads.emplace_back(loop);
  ++alive;
}

// Up to a fixed number of threads draining one queue; threads start as jobs need them.
class Pool {
 public:
  explicit Pool(unsigned threads) : size_(threads) {}

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      queue_.push_back(std::move(task));
      grow(threads_, size_, queue_.size(), idle_, alive_, [this] { loop(); });
    }
    cv_.notify_one();
  }

  // Drops what is queued and waits until `deadline` for running jobs. True when every
  // thread has ended.
  bool stop(Clock::time_point deadline) {
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(mu_);
    stopping_ = true;
    dropped.swap(queue_);
    lock.unlock();
    cv_.notify_all();
    dropped.clear();  // outside the lock: captured state may do work as it goes
    lock.lock();
    return wait_for_threads(lock, exited_, deadline, alive_, threads_);
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        ++idle_;
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_ || queue_.empty()) {
          if (--alive_ == 0) exited_.notify_all();
          return;
        }
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  unsigned size_;
  std::mutex mu_;
  std::condition_variable cv_, exited_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  unsigned alive_ = 0;
  unsigned idle_ = 0;  // threads waiting for a job
  bool stopping_ = false;
};

// Keyed queues: one job of a key at a time, keys taken in turn. Stopping lets the
// queued jobs run out rather than dropping them.
class OrderedPool {
 public:
  explicit OrderedPool(unsigned threads) : size_(threads) {}

  void push(std::string key, std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      Queue& q = queues_[key];
      q.jobs.push_back(std::move(task));
      if (q.scheduled) return;
      q.scheduled = true;
      ready_.push_back(std::move(key));
      grow(threads_, size_, ready_.size(), idle_, alive_, [this] { loop(); });
    }
    cv_.notify_one();
  }

  bool stop(Clock::time_point deadline) {
    std::unique_lock lock(mu_);
    stopping_ = true;
    cv_.notify_all();
    return wait_for_threads(lock, exited_, deadline, alive_, threads_);
  }

 private:
  struct Queue {
    std::deque<std::function<void()>> jobs;
    bool scheduled = false;  // the key is in ready_ or one of its jobs runs
  };

  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
      --idle_;
      if (ready_.empty()) {
        if (--alive_ == 0) exited_.notify_all();
        return;
      }
      std::string key = std::move(ready_.front());
      ready_.pop_front();
      auto task = std::move(queues_[key].jobs.front());
      queues_[key].jobs.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      Queue& q = queues_[key];
      if (q.jobs.empty()) {
        queues_.erase(key);
      } else {
        ready_.push_back(std::move(key));
        cv_.notify_one();
      }
    }
  }

  unsigned size_;
  std::mutex mu_;
  std::condition_variable cv_, exited_;
  std::unordered_map<std::string, Queue> queues_;
  std::deque<std::string> ready_;
  std::vector<std::thread> threads_;
  unsigned alive_ = 0;
  unsigned idle_ = 0;  // threads waiting for a job
  bool stopping_ = false;
};

unsigned worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n < 2 ? 2 : n;
}

// Both pools outlive every thread that might still use them (see shutdown()).
Pool& workers() {
  static Pool* pool = new Pool(worker_count());
  return *pool;
}

Pool& blocking_pool() {
  static Pool* pool = new Pool(16);
  return *pool;
}

OrderedPool& ordered_pool() {
  static OrderedPool* pool = new OrderedPool(4);
  return *pool;
}

std::mutex g_hooks_mu;
std::vector<ShutdownHook>& hooks() {
  static std::vector<ShutdownHook> h;
  return h;
}

}  // namespace

void spawn(std::function<void()> task) { workers().push(std::move(task)); }
void spawn_blocking(std::function<void()> task) { blocking_pool().push(std::move(task)); }
void spawn_ordered(std::string key, std::function<void()> task) {
  ordered_pool().push(std::move(key), std::move(task));
}

bool stopping() { return g_stopping.load(); }

void on_shutdown(ShutdownHook hook) {
  std::lock_guard lock(g_hooks_mu);
  hooks().push_back(std::move(hook));
}

bool shutdown(std::chrono::milliseconds grace) {
  static std::atomic<bool> done{false};
  static bool settled = true;
  if (g_stopping.exchange(true)) return done.load() && settled;
  const auto deadline = Clock::now() + grace;
  std::vector<ShutdownHook> run;
  {
    std::lock_guard lock(g_hooks_mu);
    run.swap(hooks());
  }
  bool hooks_settled = true;
  for (auto& hook : run) hooks_settled = hook(deadline) && hooks_settled;
  const bool w = workers().stop(deadline);
  const bool b = blocking_pool().stop(deadline);
  const bool o = ordered_pool().stop(deadline);
  settled = hooks_settled && w && b && o;
  done = true;
  return settled;
}

}  // namespace shell::runtime
