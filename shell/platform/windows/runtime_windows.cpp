// The part of the runtime that needs the main loop, on Windows (main_dispatcher.h).
#include <windows.h>

#include <deque>
#include <mutex>

#include "core/runtime.h"
#include "main_dispatcher.h"

namespace shell {
namespace {

constexpr UINT kRunQueued = WM_APP + 1;

std::mutex g_mu;
std::deque<std::function<void()>> g_queue;
HWND g_sink = nullptr;
DWORD g_main_thread = 0;
bool g_posted = false;

void post_wake_up() {  // g_mu held
  if (g_sink && !g_posted) g_posted = PostMessageW(g_sink, kRunQueued, 0, 0) != 0;
}

LRESULT CALLBACK sink_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kRunQueued) return DefWindowProcW(hwnd, msg, wp, lp);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(g_mu);
    batch.swap(g_queue);
    g_posted = false;
  }
  // Functions queued while these run wait for the next wake-up, so the loop gets to
  // its other messages in between.
  for (auto& fn : batch) fn();
  return 0;
}

}  // namespace

namespace windows {

void start_main_dispatcher() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = sink_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"morvale-main-dispatcher";
  RegisterClassW(&wc);
  HWND sink = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  std::lock_guard lock(g_mu);
  g_main_thread = GetCurrentThreadId();
  g_sink = sink;
  if (!g_queue.empty()) post_wake_up();
}

}  // namespace windows

namespace runtime {

void on_main(std::function<void()> fn) {
  std::lock_guard lock(g_mu);
  g_queue.push_back(std::move(fn));
  post_wake_up();
}

bool is_main_thread() { return g_main_thread != 0 && GetCurrentThreadId() == g_main_thread; }

}  // namespace runtime
}  // namespace shell
