#pragma once
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace shell::runtime {

// Async tasks run on a small worker pool; blocking file work goes to a separate pool
// so that long reads never starve the workers. Neither pool touches GTK. Network
// waits belong on neither: they go to the transfer loop (net/transfer_loop.h).
void spawn(std::function<void()> task);
void spawn_blocking(std::function<void()> task);

// Jobs of one key run one at a time, in the order given, on a pool of their own; jobs
// of other keys run beside them. Meant for saves: at shutdown the queued ones still
// run within the grace period instead of being dropped.
void spawn_ordered(std::string key, std::function<void()> task);

// Runs fn on the main loop's thread, soon (always queued, so callers never re-enter).
// Safe from any thread.
void on_main(std::function<void()> fn);
// Whether the calling thread is the one that runs the main loop.
bool is_main_thread();

// Runs f on the blocking pool and hands back its result.
template <class F>
auto blocking(F f) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  auto fut = task->get_future();
  spawn_blocking([task] { (*task)(); });
  return fut;
}

// True once the application has begun to close. Work with a lasting effect (an
// install) checks it before it starts; nobody waits for answers any more.
bool stopping();

// Runs hook at the start of shutdown(), before the pools stop (for work held outside
// the pools, such as the transfer loop), with the end of the grace period. The hook
// answers false when what it stops is still running at that point, and the shutdown
// then reports that it did not settle.
using ShutdownHook = std::function<bool(std::chrono::steady_clock::time_point deadline)>;
void on_shutdown(ShutdownHook hook);

// Closing: runs the shutdown hooks, drops every queued job unrun (saves excepted) and
// gives running ones up to `grace` to end. True when every pool thread and everything the
// hooks stop has ended; false when a job is still stuck (in a slow disk, say), in which case nothing that jobs may touch can
// be freed and the process should end without unwinding. Later calls return at once.
bool shutdown(std::chrono::milliseconds grace = std::chrono::seconds(1));

}  // namespace shell::runtime
