#include "page_bridge.h"

#include <gio/gunixfdlist.h>
#include <glib.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

#include "asset_scheme.h"
#include "bytes_handover.h"
#include "core/call_message.h"
#include "core/dispatch.h"
#include "core/runtime.h"
#include "glib/gobject_ptr.h"
#include "page_scripts.h"
#include "posted_call.h"

namespace shell::linux_backend {
namespace {

// Answers one page call on the main thread; the page's bridge turns the envelope
// into a resolved value or a rejection with the plain text.
class ReplySink final : public Resolver::Sink {
 public:
  // shared: bytes may go to the web process as a descriptor it reads itself.
  ReplySink(PageBridge& bridge, long long id, bool shared = true) : bridge_(bridge), id_(id), shared_(shared) {}

  void ok_json(std::string json_text) override { send("{\"ok\":" + json_text + "}"); }
  // A file goes over as its open descriptor: the web process reads it straight into
  // the page's buffer, so the bytes are copied once in all.
  void ok_file(int fd, std::size_t size) override {
    if (size > 0 && shared_ && bridge_.shared_bytes_ready())
      return on_main_thread([&bridge = bridge_, id = id_, fd, size] { bridge.answer_shared(id, fd, size); });
    Sink::ok_file(fd, size);
  }
  // Bytes in memory go the same way through a sealed memfd. Without that road (no web
  // extension, or it refused) they travel as a Base64 argument of the answer call,
  // encoded here (usually on a pool thread) so the main loop only hands the text over.
  void ok_bytes(std::vector<std::uint8_t> bytes) override {
    if (!bytes.empty() && shared_ && bridge_.shared_bytes_ready()) {
      const int fd = make_sealed_memfd(bytes.data(), bytes.size());
      if (fd >= 0)
        return on_main_thread([&bridge = bridge_, id = id_, fd, size = bytes.size()] { bridge.answer_shared(id, fd, size); });
    }
    auto b64 = std::make_shared<GCharPtr>(g_base64_encode(bytes.data(), bytes.size()));
    bytes = {};
    on_main_thread([&bridge = bridge_, id = id_, b64] { bridge.answer_bytes(id, b64->get()); });
  }
  void err(std::string text) override { send(json{{"err", text}}.dump()); }

 private:
  static void on_main_thread(std::function<void()> fn) {
    if (g_main_context_is_owner(g_main_context_default()))
      fn();
    else
      runtime::on_main(std::move(fn));
  }
  void send(std::string envelope) {
    on_main_thread([&bridge = bridge_, id = id_, envelope = std::move(envelope)] { bridge.answer(id, envelope); });
  }

  PageBridge& bridge_;
  long long id_;
  bool shared_;
};

struct SharedSend {
  PageBridge* bridge;
  long long id;
  int fd;  // our own copy, kept for the fallback
  std::size_t size;
};

// The web process could not take the descriptor: send the same bytes the text way.
void fall_back_to_base64(SharedSend s) {
  runtime::spawn_blocking([s] { ReplySink(*s.bridge, s.id, false).ok_file(s.fd, s.size); });
}

void on_shared_sent(GObject* view, GAsyncResult* result, gpointer user) {
  std::unique_ptr<SharedSend> s(static_cast<SharedSend*>(user));
  GError* error = nullptr;
  GPtr<WebKitUserMessage> reply(webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error));
  GErrorPtr owned(error);
  GVariant* ok = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (ok && g_variant_is_of_type(ok, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(ok)) {
    close(s->fd);
    return;
  }
  fall_back_to_base64(*s);
}

void finish_posted(WebKitURISchemeRequest* request, guint status, const char* reason) {
  GPtr<GInputStream> empty(g_memory_input_stream_new());
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

PageBridge::PageBridge(AppHandle& app, const std::string& origin, std::vector<std::string> page_scripts)
    : app_(app), key_(random_key()) {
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
  add(drag_region_script(), nullptr);
  for (const auto& s : page_scripts)
    if (!s.empty()) add(s, nullptr);
  // The handler lives in a world of its own: frames of other origins have no way to
  // post to it, so they can neither forge calls nor flood the main loop with them.
  g_signal_connect(manager_, "script-message-received::morvale", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(manager_, "morvale", kBridgeWorld);
}

PageBridge::~PageBridge() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_object_unref(manager_);
}

// Answers go in as arguments of a function call rather than as script text, so a large
// answer is never run through the script parser.
void PageBridge::answer(long long id, const std::string& envelope) {
  call_page(id, "envelope", envelope.c_str(), "window.__MORVALE_SHELL__.answer(id, JSON.parse(envelope));");
}

void PageBridge::answer_bytes(long long id, const char* base64) {
  call_page(id, "b64", base64, "window.__MORVALE_SHELL__.answer(id, { b64 });");
}

void PageBridge::attach(WebKitWebView* view) {
  view_ = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_view_message), this);
}

gboolean PageBridge::on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* bridge = static_cast<PageBridge*>(self);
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
void PageBridge::take_handed_over_call(WebKitUserMessage* message) {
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
  // Read and parsed on the pool, in its place among the other calls; the relay hears
  // once the text is in, and sends the call another way if it could not be read.
  g_object_ref(message);
  parse_off_main([fd, message] {
    auto text = read_sealed_file(fd);
    close(fd);
    runtime::on_main([message, ok = text.has_value()] {
      webkit_user_message_send_reply(message, webkit_user_message_new(kCallMessage, g_variant_new_boolean(ok)));
      g_object_unref(message);
    });
    return text ? parse_call_message(*text) : ParsedCall{};
  });
}

void PageBridge::answer_shared(long long id, int fd, std::size_t size) {
  const int copy = dup(fd);
  if (!view_ || copy < 0) {
    if (copy >= 0) close(copy);
    fall_back_to_base64({this, id, fd, size});
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes fd
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      kBytesMessage, g_variant_new("(xt)", static_cast<gint64>(id), static_cast<guint64>(size)), fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(view_, message, nullptr, on_shared_sent, new SharedSend{this, id, copy, size});
}

void PageBridge::call_page(long long id, const char* name, const char* text, const char* body) {
  if (!view_) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "id", g_variant_new_int64(id));
  g_variant_builder_add(&args, "{sv}", name, g_variant_new_string(text));
  webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void PageBridge::dispatch_call(ParsedCall parsed) {
  if (!parsed.id) return;  // names no call, so there is nothing to answer
  Invoke call;
  call.resolver = Resolver(std::make_shared<ReplySink>(*this, *parsed.id));
  if (!parsed.call) return call.resolver.reject(std::move(parsed.call.error()));
  call.cmd = std::move(parsed.call->cmd);
  call.bytes_payload = parsed.call->bytes;
  call.args = std::move(parsed.call->args);
  dispatch(app_, std::move(call));
}

bool PageBridge::take_posted_call(WebKitURISchemeRequest* request) {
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
  // The body is read and parsed on the pool, in its place among the other calls. The
  // request is finished once the body is in: a failed read makes the relay send the
  // call the other way. WebKit's objects are let go on the main thread.
  g_object_ref(request);
  parse_off_main([body, request] {
    auto text = read_all(body);
    runtime::on_main([body, request, ok = text.has_value()] {
      if (ok) finish_posted(request, 204, "No Content");
      else finish_posted(request, 500, "Unreadable");
      g_object_unref(body);
      g_object_unref(request);
    });
    return text ? parse_call_message(*text) : ParsedCall{};
  });
  return true;
}

void PageBridge::parse_off_main(std::function<ParsedCall()> parse) {
  ++calls_away_;
  runtime::spawn_ordered("page-bridge", [this, parse = std::move(parse)] {
    auto parsed = std::make_shared<ParsedCall>(parse());
    runtime::on_main([this, parsed] {
      --calls_away_;
      dispatch_call(std::move(*parsed));
    });
  });
}

void PageBridge::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* bridge = static_cast<PageBridge*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  if (!text) return;
  const std::size_t size = std::strlen(text.get());
  // A large call (a cache file's whole text) is read on a pool thread, so the window
  // never waits for its parse; calls keep their order, since once one is away every
  // later one follows it there until it has been dispatched.
  if (size < kParseOnMainLimit && bridge->calls_away_ == 0)
    return bridge->dispatch_call(parse_call_message(std::string_view(text.get(), size)));
  auto owned = std::make_shared<GCharPtr>(std::move(text));
  bridge->parse_off_main([owned, size] {
    auto parsed = parse_call_message(std::string_view(owned->get(), size));
    owned->reset();
    return parsed;
  });
}

}  // namespace shell::linux_backend
