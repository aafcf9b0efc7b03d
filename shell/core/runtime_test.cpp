#include "runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace shell::runtime {
namespace {

// Threads of this process, as the kernel lists them.
int thread_count() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(dir);
  return n;
}

// Jobs that each wait until `count` of them run at once (or give up after a long while).
struct Meeting {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  int met = 0;

  void attend(int count) {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    if (cv.wait_for(lock, std::chrono::seconds(90), [&] { return arrived >= count; })) ++met;
    cv.notify_all();
  }
  bool all_met(int count) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(90), [&] { return met >= count; });
  }
};

// Each pool keeps the threads it once started for the life of the process, so one test
// sees them fresh. Jobs that wait for each other all run at once, and a pool starts no
// more threads than that.
TEST(Runtime, PoolsStartOnlyTheThreadsTheirJobsNeed) {
  int expected = thread_count();
  ASSERT_GT(expected, 0);
  struct Case {
    const char* pool;
    int jobs;
    std::function<void(std::function<void()>)> push;
  } cases[] = {
      {"blocking", 3, [](std::function<void()> job) { spawn_blocking(std::move(job)); }},
      {"workers", 2, [](std::function<void()> job) { spawn(std::move(job)); }},
      {"ordered", 3, [n = 0](std::function<void()> job) mutable { spawn_ordered(std::to_string(n++), std::move(job)); }},
  };
  for (auto& c : cases) {
    auto meeting = std::make_shared<Meeting>();
    for (int i = 0; i < c.jobs; ++i) c.push([meeting, jobs = c.jobs] { meeting->attend(jobs); });
    EXPECT_TRUE(meeting->all_met(c.jobs)) << c.pool;
    expected += c.jobs;
    EXPECT_EQ(thread_count(), expected) << c.pool;
  }
}

}  // namespace
}  // namespace shell::runtime
