// Loaded into the web process. It takes byte answers handed over as a sealed memfd
// and gives them to the page's bridge as an ArrayBuffer.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/bytes_handover.h"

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
  if (g_strcmp0(webkit_user_message_get_name(message), shell::linux_backend::kBytesMessage) != 0) return FALSE;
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
  // The reply tells the shell whether to fall back to its other road.
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(shell::linux_backend::kBytesMessage, g_variant_new_boolean(ok)));
  return TRUE;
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
}
