// The part of the runtime that needs the GLib main loop; the pools and the shutdown
// (runtime.cpp) are plain C++ and serve the Windows backend too.
#include <glib.h>

#include "core/runtime.h"

namespace shell::runtime {
namespace {

gboolean run_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void on_main(std::function<void()> fn) {
  // Always queued, even from the main thread, so callers never re-enter.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
}

bool is_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace shell::runtime
