// Loaded into the web process. It takes byte answers handed over as a sealed memfd
// and gives them to the page's bridge as an ArrayBuffer, and hands large calls to the
// shell the same way, so their text is never copied on the shell's main loop. When the
// app's page says that an episode may soon play, it warms the media framework
// (media_warm_up.h); when the shell says that start-up has settled, it trims the web
// process's heap (heap_trim.h).
#include <gio/gunixfdlist.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/bytes_handover.h"
#include "platform/linux/heap_trim.h"
#include "platform/linux/page_scripts.h"
#include "platform/linux/web_extension/media_warm_up.h"

namespace {

std::string g_origin;  // e.g. "app://localhost"; only its top frame gets the bytes

bool from_app_origin(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri) return false;
  const std::string prefix = g_origin + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

// Reads the whole of fd into dst; false on a short or failed read.
bool read_all(int fd, guint8* dst, gsize size) {
  gsize done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, dst + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<gsize>(n);
  }
  return true;
}

// Answers the pending call `id` with { buf }; false when the page cannot take it.
// The buffer is the page's own (memory from outside its heap is not allowed in the
// web process); one copy straight from the shared file fills it.
bool deliver(WebKitWebPage* page, gint64 id, int fd, gsize size) {
  // Deprecated for multi-process frames, which WebKitGTK 4.1 does not use.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!frame || !from_app_origin(frame)) return false;
  JSCContext* ctx = webkit_frame_get_js_context(frame);
  JSCValue* shell = jsc_context_get_value(ctx, "__MORVALE_SHELL__");
  JSCValue* ctor = jsc_context_get_value(ctx, "ArrayBuffer");
  bool ok = false;
  if (jsc_value_is_object(shell) && jsc_value_is_constructor(ctor)) {
    JSCValue* buf = jsc_value_constructor_call(ctor, G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE);
    gsize length = 0;
    auto* data = buf && jsc_value_is_array_buffer(buf)
                     ? static_cast<guint8*>(jsc_value_array_buffer_get_data(buf, &length))
                     : nullptr;
    if (data && length == size && read_all(fd, data, size)) {
      JSCValue* envelope = jsc_value_new_object(ctx, nullptr, nullptr);
      jsc_value_object_set_property(envelope, "buf", buf);
      JSCValue* id_value = jsc_value_new_number(ctx, static_cast<double>(id));
      JSCValue* result = jsc_value_object_invoke_method(shell, "answer", JSC_TYPE_VALUE, id_value, JSC_TYPE_VALUE,
                                                        envelope, G_TYPE_NONE);
      ok = true;
      g_clear_object(&result);
      g_object_unref(id_value);
      g_object_unref(envelope);
    }
    jsc_context_clear_exception(ctx);
    g_clear_object(&buf);
  }
  g_object_unref(ctor);
  g_object_unref(shell);
  g_object_unref(ctx);
  return ok;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, shell::linux_backend::kTrimMessage) == 0) {
    // The page's start-up has settled: the heap it freed goes back to the system.
    malloc_trim(0);
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(shell::linux_backend::kTrimMessage, g_variant_new_boolean(TRUE)));
    return TRUE;
  }
  if (g_strcmp0(name, shell::linux_backend::kBytesMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  bool ok = false;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(xt)")) && fds && g_unix_fd_list_get_length(fds) == 1) {
    gint64 id = 0;
    guint64 size = 0;
    g_variant_get(params, "(xt)", &id, &size);
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd >= 0) {
      ok = size > 0 && deliver(page, id, fd, size);
      close(fd);
    }
  }
  // The reply tells the shell whether to fall back to its other route.
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(shell::linux_backend::kBytesMessage, g_variant_new_boolean(ok)));
  return TRUE;
}

// Tells the relay whether the shell took the call; it sends the call another way if not.
void on_call_taken(GObject* page, GAsyncResult* result, gpointer user) {
  auto* done = static_cast<JSCValue*>(user);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  g_clear_error(&error);
  GVariant* taken = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  const bool ok = taken && g_variant_is_of_type(taken, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(taken);
  g_clear_object(&reply);
  JSCValue* r = jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, G_TYPE_NONE);
  g_clear_object(&r);
  JSCContext* ctx = jsc_value_get_context(done);
  jsc_context_clear_exception(ctx);
  g_object_unref(done);
}

// hand_over(bytes: Uint8Array, done: (taken) => void): false when it cannot send, and
// done is then never called.
gboolean hand_over(JSCValue* bytes, JSCValue* done, gpointer user) {
  auto* page = static_cast<WebKitWebPage*>(user);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!frame || !from_app_origin(frame)) return FALSE;
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8 ||
      !jsc_value_is_function(done))
    return FALSE;
  const auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes, nullptr));
  const gsize size = jsc_value_typed_array_get_size(bytes);
  const int fd = shell::linux_backend::make_sealed_memfd(data, size);
  if (fd < 0) return FALSE;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes fd
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(shell::linux_backend::kCallMessage, g_variant_new_uint64(size), fds);
  g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_call_taken, g_object_ref(done));
  return TRUE;
}

// The bridge's world of the top frame gets the hand-over; no other frame or world does.
void on_world_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* fn = jsc_value_new_function(ctx, shell::linux_backend::kHandOverFunction, G_CALLBACK(hand_over), page,
                                        nullptr, G_TYPE_BOOLEAN, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(ctx, shell::linux_backend::kHandOverFunction, fn);
  g_object_unref(fn);
  g_object_unref(ctx);
}

// Called by the page well before its player asks for media. Not at start-up: the plugins
// cost memory that a session which plays nothing never needs.
void prepare_media(gpointer user) {
  auto* page = static_cast<WebKitWebPage*>(user);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (frame && from_app_origin(frame)) shell::linux_backend::warm_media_once();
}

// The page's own world of the top frame gets prepare_media; other frames get nothing.
void on_page_world_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* ctx = webkit_frame_get_js_context(frame);
  JSCValue* fn = jsc_value_new_function(ctx, shell::linux_backend::kPrepareMediaFunction, G_CALLBACK(prepare_media),
                                        page, nullptr, G_TYPE_NONE, 0);
  jsc_context_set_value(ctx, shell::linux_backend::kPrepareMediaFunction, fn);
  g_object_unref(fn);
  g_object_unref(ctx);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(shell::linux_backend::kBytesReadyMessage, nullptr),
                                       nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
  g_origin = g_variant_get_string(data, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  WebKitScriptWorld* world = webkit_script_world_new_with_name(shell::linux_backend::kBridgeWorld);  // kept for good
  g_signal_connect(world, "window-object-cleared", G_CALLBACK(on_world_cleared), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_page_world_cleared),
                   nullptr);
}
