#pragma once
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace shell::runtime {

// Async tasks run on a small worker pool; blocking file work goes to a separate pool
// so that long reads never starve the workers. Neither pool touches GTK.
void spawn(std::function<void()> task);
void spawn_blocking(std::function<void()> task);

// Runs fn on the main (GLib) loop thread, soon. Safe from any thread.
void on_main(std::function<void()> fn);

// Runs f on the blocking pool and hands back its result.
template <class F>
auto blocking(F f) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  auto fut = task->get_future();
  spawn_blocking([task] { (*task)(); });
  return fut;
}

// Joins the pools; called once at exit.
void shutdown();

}  // namespace shell::runtime
