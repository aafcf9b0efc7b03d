#include "heap_trim.h"

#include <malloc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace shell::linux_backend {
namespace {

struct Watch {
  WebKitWebView* view = nullptr;  // weak: the window may close before the moment
  gint64 loaded_at = 0;
};

#ifdef MORVALE_TEST_HOOKS
void note(const char* what, long long value) {
  const char* file = std::getenv("MORVALE_TEST_TRIM_LOG");
  if (!file || !*file) return;
  if (FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%s %lld\n", what, value);
    std::fclose(out);
  }
}
#else
void note(const char*, long long) {}
#endif

void on_web_trimmed(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  g_clear_error(&error);
  GVariant* done = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  note("web", done && g_variant_is_of_type(done, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(done));
  g_clear_object(&reply);
}

gboolean on_settled(gpointer user) {
  auto* watch = static_cast<Watch*>(user);
  malloc_trim(0);  // under a millisecond here
  note("shell", (g_get_monotonic_time() - watch->loaded_at) / 1000);
  if (watch->view) {
    g_object_remove_weak_pointer(G_OBJECT(watch->view), reinterpret_cast<gpointer*>(&watch->view));
    // A module missing or from another build leaves the message unanswered: nothing
    // else waits on it.
    webkit_web_view_send_message_to_page(watch->view, webkit_user_message_new(kTrimMessage, nullptr), nullptr,
                                         on_web_trimmed, nullptr);
  }
  delete watch;
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
  auto* watch = new Watch{view, g_get_monotonic_time()};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&watch->view));
  g_timeout_add(kSettleMs, on_settled, watch);
}

}  // namespace

void trim_heaps_once_settled(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace shell::linux_backend
