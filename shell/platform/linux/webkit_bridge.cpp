#include "webkit_bridge.h"

#include <gio/gunixfdlist.h>
#include <glib.h>
#include <unistd.h>

#include <cstring>

#include "asset_scheme.h"
#include "bytes_handover.h"
#include "core/bridge_script.h"
#include "core/runtime.h"
#include "glib/gobject_ptr.h"
#include "page_scripts.h"
#include "posted_call.h"

namespace shell::linux_backend {
namespace {

struct SharedSend {
  long long id;
  int fd;  // our own copy, kept for the fallback
  std::size_t size;
  std::function<void(ByteAnswer)> refused;
  std::function<void()> taken;
};

void on_shared_sent(GObject* view, GAsyncResult* result, gpointer user) {
  std::unique_ptr<SharedSend> s(static_cast<SharedSend*>(user));
  GError* error = nullptr;
  GPtr<WebKitUserMessage> reply(webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error));
  GErrorPtr owned(error);
  GVariant* ok = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (ok && g_variant_is_of_type(ok, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(ok)) {
    // Likely the last reference: the pages of a large memfd are freed on the pool.
    runtime::spawn_blocking([fd = s->fd] { close(fd); });
    if (s->taken) s->taken();
    return;
  }
  // The web process could not take the descriptor: the same bytes go the text way.
  s->refused(ByteAnswer{s->fd, s->size, {}});
}

void finish_posted(WebKitURISchemeRequest* request, guint status, const char* reason) {
  GPtr<GInputStream> empty(g_memory_input_stream_new());
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

WebKitBridge::WebKitBridge(AppHandle& app, const std::string& origin, std::vector<std::string> page_scripts)
    : key_(random_key()), bridge_(app, *this) {
  manager_ = webkit_user_content_manager_new();
  const std::string allow = origin + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  auto add = [&](const std::string& source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list,
                                                 nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
  };
  add(bridge_relay_script(key_), kBridgeWorld);
  add(bridge_script("linux"), nullptr);
  add(drag_region_script() + outside_stylesheet_deadline_script(), nullptr);
  for (const auto& s : page_scripts)
    if (!s.empty()) add(s, nullptr);
  // The handler lives in a world of its own: frames of other origins have no way to
  // post to it, so they can neither forge calls nor flood the main loop with them.
  g_signal_connect(manager_, "script-message-received::morvale", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(manager_, "morvale", kBridgeWorld);
}

WebKitBridge::~WebKitBridge() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_object_unref(manager_);
}

// Answers go in as arguments of a function call rather than as script text, so a large
// answer is never run through the script parser.
void WebKitBridge::send_answer(long long id, const std::string& envelope) {
  call_page(id, "envelope", envelope.c_str(), "window.__MORVALE_SHELL__.answer(id, JSON.parse(envelope));");
}

void WebKitBridge::send_base64(long long id, const std::string& base64) {
  call_page(id, "b64", base64.c_str(), "window.__MORVALE_SHELL__.answer(id, { b64 });");
}

void WebKitBridge::attach(WebKitWebView* view) {
  view_ = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_view_message), this);
}

gboolean WebKitBridge::on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* bridge = static_cast<WebKitBridge*>(self);
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kCallMessage) == 0) {
    bridge->take_handed_over_call(message);
    return TRUE;
  }
  if (g_strcmp0(name, kBytesReadyMessage) != 0) return FALSE;
  bridge->shared_ready_ = true;
  return TRUE;
}

// Only the shell's module in the web process sends these, from the relay of the app's
// top frame; the page's own scripts and other frames have no way to.
void WebKitBridge::take_handed_over_call(WebKitUserMessage* message) {
  // The descriptors become ours alone: the last close frees the file's pages, and
  // that is done on the pool rather than when the message goes.
  GUnixFDList* list = webkit_user_message_get_fd_list(message);
  gint count = 0;
  gint* fds = list ? g_unix_fd_list_steal_fds(list, &count) : nullptr;
  const int fd = count == 1 ? fds[0] : -1;
  for (gint i = 0; i < count && fd < 0; ++i) close(fds[i]);
  g_free(fds);
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  const bool ours = (refuse_large_ & kRefuseHandOver) == 0 && fd >= 0 && uri &&
                    g_str_has_prefix(uri, (std::string(kOrigin) + "/").c_str());
  if (!ours) {
    if (fd >= 0) close(fd);
    webkit_user_message_send_reply(message, webkit_user_message_new(kCallMessage, g_variant_new_boolean(FALSE)));
    return;
  }
  // Read on the pool, in its place among the other calls; the relay hears once the
  // text is in, and sends the call another way if it could not be read.
  g_object_ref(message);
  bridge_.take_large_call(
      [fd] {
        auto text = read_sealed_file(fd);
        close(fd);
        return text;
      },
      [message](bool ok) {
        webkit_user_message_send_reply(message, webkit_user_message_new(kCallMessage, g_variant_new_boolean(ok)));
        g_object_unref(message);
      });
}

// Bytes in memory go over as a sealed memfd, made on the answering thread. Where none
// can be made they stay as they are, and share_bytes sends them the text way.
ByteAnswer WebKitBridge::seal(ByteAnswer bytes) {
  if (bytes.fd >= 0) return bytes;
  const int fd = make_sealed_memfd(bytes.bytes.data(), bytes.bytes.size());
  if (fd < 0) return bytes;
  return ByteAnswer{fd, bytes.bytes.size(), {}};
}

void WebKitBridge::share_bytes(long long id, ByteAnswer bytes, std::function<void(ByteAnswer)> refused,
                               std::function<void()> taken) {
  const int copy = bytes.fd >= 0 && view_ ? dup(bytes.fd) : -1;
  if (copy < 0) return refused(std::move(bytes));
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&bytes.fd, 1);  // takes the fd
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      kBytesMessage, g_variant_new("(xt)", static_cast<gint64>(id), static_cast<guint64>(bytes.size)), fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(view_, message, nullptr, on_shared_sent,
                                       new SharedSend{id, copy, bytes.size, std::move(refused), std::move(taken)});
}

void WebKitBridge::call_page(long long id, const char* name, const char* text, const char* body) {
  if (!view_) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "id", g_variant_new_int64(id));
  g_variant_builder_add(&args, "{sv}", name, g_variant_new_string(text));
  webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

bool WebKitBridge::take_posted_call(WebKitURISchemeRequest* request) {
  if (g_strcmp0(webkit_uri_scheme_request_get_path(request), kCallPath) != 0) return false;
  // Checked before any of the body is touched: only the relay knows the key, so a
  // frame of another origin posting here is refused at the cost of a compare.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const bool ours = (refuse_large_ & kRefusePost) == 0 &&
                    g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0 &&
                    webkit_uri_scheme_request_get_web_view(request) == view_ && headers &&
                    same_key(soup_message_headers_get_one(headers, kCallKeyHeader), key_);
  GInputStream* body = ours ? webkit_uri_scheme_request_get_http_body(request) : nullptr;
  if (!body) {
    finish_posted(request, 403, "Forbidden");
    return true;
  }
  // The body is read on the pool, in its place among the other calls. The request is
  // finished once the body is in: a failed read makes the relay send the call the
  // other way. WebKit's objects are let go on the main thread.
  g_object_ref(request);
  bridge_.take_large_call([body] { return read_all(body); },
                          [body, request](bool ok) {
                            if (ok) finish_posted(request, 204, "No Content");
                            else finish_posted(request, 500, "Unreadable");
                            g_object_unref(body);
                            g_object_unref(request);
                          });
  return true;
}

void WebKitBridge::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* bridge = static_cast<WebKitBridge*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  if (!text) return;
  bridge->bridge_.take_call(std::string(text.get()));
}

}  // namespace shell::linux_backend
