// The page's WebSocket client on libsoup. The sockets live on a thread of their own,
// with its own GLib main context: libsoup reads, gathers and checks a large frame there,
// so none of that holds the window's main loop. The page's commands are checked on the
// main thread and carried out on the socket thread; frames come back to the main loop
// in the order they arrived and reach the page through its channel callback, large ones
// by the bridge's byte route. Header values are only ever put on the request, never
// logged.
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "core/runtime.h"
#include "glib/gobject_ptr.h"
#include "plugins/plugins.h"
#include "plugins/websocket/ws_protocol.h"

namespace shell {
namespace {

using namespace websocket;
using linux_backend::GPtr;
using ErrorPtr = linux_backend::GErrorPtr;

// Large enough for any frame the service sends; libsoup's own default is 128 KiB.
constexpr guint64 kMaxIncoming = 64ull * 1024 * 1024;

// libsoup has no public call for pings or unsolicited pongs, but send_message puts the
// type it is given on the wire as the frame's opcode; these are the control opcodes.
constexpr auto kPingOpcode = SoupWebsocketDataType(0x9);
constexpr auto kPongOpcode = SoupWebsocketDataType(0xA);

// How long closing waits for the socket thread to let its sockets go.
constexpr auto kStopWait = std::chrono::seconds(1);

struct Sockets;

struct Connection {
  Sockets* sockets = nullptr;
  long long id = 0;
  long long callback = 0;
  GPtr<SoupWebsocketConnection> socket;
  bool failed = false;  // an error has been reported to the page already
  std::vector<gulong> handlers;

  ~Connection() {
    for (gulong h : handlers) g_signal_handler_disconnect(socket.get(), h);
    if (soup_websocket_connection_get_state(socket.get()) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(socket.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
  }
};

struct PendingConnect {
  std::shared_ptr<Sockets> sockets;
  long long callback;
  Resolver resolver;
};

// The socket thread and what lives on it. `app` and `closing` are the main thread's;
// the session and the connections are the socket thread's alone.
struct Sockets : std::enable_shared_from_this<Sockets> {
  AppHandle* app = nullptr;
  bool closing = false;

  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::future<void> ended;
  GPtr<SoupSession> session;
  GPtr<GCancellable> cancellable{g_cancellable_new()};
  std::map<long long, std::unique_ptr<Connection>> connections;
  long long next_id = 1;

  ~Sockets() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void start() {
    std::promise<void> done;
    ended = done.get_future();
    std::thread([self = shared_from_this(), done = std::move(done)]() mutable {
      g_main_context_push_thread_default(self->context);
      g_main_loop_run(self->loop);
      self->connections.clear();
      self->session.reset();
      // What the sockets still had queued gets a few turns, then nothing runs.
      for (int i = 0; i < 100 && g_main_context_iteration(self->context, FALSE); ++i) {
      }
      g_main_context_pop_thread_default(self->context);
      done.set_value();
    }).detach();
  }

  // Runs fn on the socket thread, after whatever it is doing now.
  void run(std::function<void()> fn) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);  // never starved by a busy socket
    g_source_set_callback(
        source,
        [](gpointer p) {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    g_source_attach(source, context);
    g_source_unref(source);
  }

  // From the socket thread: the payload reaches the page from the main loop, in order.
  void deliver(long long callback, json payload) {
    runtime::on_main([self = shared_from_this(), callback, payload = std::move(payload)] {
      if (!self->closing && self->app) websocket::deliver(*self->app, callback, payload);
    });
  }

  // The frame's own bytes go on, held by a reference: nothing is copied here.
  void deliver_frame(long long callback, bool text, GBytes* message) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(message, &size));
    std::shared_ptr<const void> owner(g_bytes_ref(message),
                                      [](const void* b) { g_bytes_unref(const_cast<GBytes*>(static_cast<const GBytes*>(b))); });
    runtime::on_main([self = shared_from_this(), callback, text, bytes = HeldBytes{std::move(owner), data, size}] {
      if (!self->closing && self->app) websocket::deliver_frame(*self->app, callback, text, bytes);
    });
  }

  // Called from the socket's own "closed" signal, so the object is let go of later.
  void forget(long long id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    std::shared_ptr<Connection> dead(it->second.release());
    connections.erase(it);
    run([dead] {});
  }

  void connect(ConnectRequest req, Resolver resolver) {
    SoupMessage* msg = soup_message_new("GET", req.url.c_str());
    if (!msg) return resolver.reject("websocket connection error: invalid URL");
    GPtr<SoupMessage> message(msg);
    SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
    for (const auto& [name, value] : req.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (!session) session.reset(soup_session_new());
    auto* pending = new PendingConnect{shared_from_this(), req.on_message, std::move(resolver)};
    soup_session_websocket_connect_async(session.get(), msg, nullptr, nullptr, G_PRIORITY_DEFAULT, cancellable.get(),
                                         &Sockets::on_connected, pending);
  }

  static void on_connected(GObject* source, GAsyncResult* result, gpointer user) {
    std::unique_ptr<PendingConnect> pending(static_cast<PendingConnect*>(user));
    GError* raw = nullptr;
    SoupWebsocketConnection* socket = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &raw);
    ErrorPtr error(raw);
    if (!socket) {
      pending->resolver.reject(std::string("websocket connection error: ") +
                               (error ? error->message : "unknown failure"));
      return;
    }
    pending->sockets->adopt(GPtr<SoupWebsocketConnection>(socket), *pending);
  }

  void adopt(GPtr<SoupWebsocketConnection> socket, PendingConnect& pending) {
    auto conn = std::make_unique<Connection>();
    conn->sockets = this;
    conn->id = next_id++;
    conn->callback = pending.callback;
    conn->socket = std::move(socket);
    SoupWebsocketConnection* s = conn->socket.get();
    soup_websocket_connection_set_max_incoming_payload_size(s, kMaxIncoming);
    Connection* c = conn.get();
    conn->handlers = {
        g_signal_connect(s, "message", G_CALLBACK(on_message), c),
        g_signal_connect(s, "pong", G_CALLBACK(on_pong), c),
        g_signal_connect(s, "error", G_CALLBACK(on_error), c),
        g_signal_connect(s, "closed", G_CALLBACK(on_closed), c),
    };
    const long long id = conn->id;
    connections.emplace(id, std::move(conn));
    pending.resolver.resolve(id);
  }

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer user) {
    auto* c = static_cast<Connection*>(user);
    c->sockets->deliver_frame(c->callback, type == SOUP_WEBSOCKET_DATA_TEXT, message);
  }

  // The signal is declared with GBytes, but libsoup emits the payload as a GByteArray.
  static void on_pong(SoupWebsocketConnection*, GByteArray* message, gpointer user) {
    auto* c = static_cast<Connection*>(user);
    c->sockets->deliver(c->callback, message ? pong_message(message->data, message->len) : pong_message(nullptr, 0));
  }

  // A broken connection reaches the page as a plain text, not as a record.
  static void on_error(SoupWebsocketConnection*, GError* error, gpointer user) {
    auto* c = static_cast<Connection*>(user);
    c->failed = true;
    c->sockets->deliver(c->callback, std::string("websocket error: ") + (error ? error->message : "unknown failure"));
  }

  static void on_closed(SoupWebsocketConnection* socket, gpointer user) {
    auto* c = static_cast<Connection*>(user);
    const gushort code = soup_websocket_connection_get_close_code(socket);
    if (code != 0) {
      const char* reason = soup_websocket_connection_get_close_data(socket);
      c->sockets->deliver(c->callback, close_message(code, reason ? reason : ""));
    } else if (!c->failed) {
      // No close frame came: the peer or the network dropped the connection.
      c->sockets->deliver(c->callback, std::string("websocket error: connection reset without closing handshake"));
    }
    c->sockets->forget(c->id);
  }

  void send(SendRequest req, Resolver resolver) {
    auto it = connections.find(req.id);
    if (it == connections.end())
      return resolver.reject("websocket send error: no open connection with id " + std::to_string(req.id));
    SoupWebsocketConnection* s = it->second->socket.get();
    if (soup_websocket_connection_get_state(s) != SOUP_WEBSOCKET_STATE_OPEN)
      return resolver.reject("websocket send error: the connection is closing");
    const Outgoing& m = req.message;
    switch (m.kind) {
      case Kind::Text: {
        GBytes* bytes = g_bytes_new(m.text.data(), m.text.size());
        soup_websocket_connection_send_message(s, SOUP_WEBSOCKET_DATA_TEXT, bytes);
        g_bytes_unref(bytes);
        break;
      }
      case Kind::Binary:
      case Kind::Ping:
      case Kind::Pong: {
        const auto type = m.kind == Kind::Binary ? SOUP_WEBSOCKET_DATA_BINARY : m.kind == Kind::Ping ? kPingOpcode : kPongOpcode;
        GBytes* bytes = g_bytes_new(m.bytes.data(), m.bytes.size());
        soup_websocket_connection_send_message(s, type, bytes);
        g_bytes_unref(bytes);
        break;
      }
      case Kind::Close:
        soup_websocket_connection_close(s, m.code.value_or(SOUP_WEBSOCKET_CLOSE_NO_STATUS),
                                        m.code && !m.reason.empty() ? m.reason.c_str() : nullptr);
        break;
    }
    resolver.resolve(nullptr);
  }

  // Main thread: the sockets close and the thread ends; waits a moment for that.
  void stop() {
    closing = true;
    run([self = shared_from_this()] {
      g_cancellable_cancel(self->cancellable.get());
      g_main_loop_quit(self->loop);
    });
    if (ended.valid()) ended.wait_for(kStopWait);
  }
};

class WebsocketPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "websocket"; }

  bool handle(AppHandle& app, std::string_view command, Invoke& call) override {
    if (command == "connect") return connect(app, call), true;
    if (command == "send") return send(call), true;
    return false;
  }

  void on_exit(AppHandle&) override {
    if (sockets_) sockets_->stop();
  }

 private:
  Sockets& sockets(AppHandle& app) {
    if (!sockets_) {
      sockets_ = std::make_shared<Sockets>();
      sockets_->start();
    }
    sockets_->app = &app;
    return *sockets_;
  }

  void connect(AppHandle& app, Invoke& call) {
    auto req = parse_connect(call);
    if (!req) return call.resolver.reject(req.error());

    GUri* uri = g_uri_parse(req->url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return call.resolver.reject("websocket connection error: invalid URL");
    const std::string scheme = g_uri_get_scheme(uri);
    const bool has_host = g_uri_get_host(uri) && *g_uri_get_host(uri);
    g_uri_unref(uri);
    if (scheme != "ws" && scheme != "wss")
      return call.resolver.reject("websocket connection error: URL scheme not supported: " + scheme);
    if (!has_host) return call.resolver.reject("websocket connection error: URL has no host");

    Sockets& s = sockets(app);
    s.run([self = s.shared_from_this(), req = std::move(*req), resolver = call.resolver]() mutable {
      self->connect(std::move(req), std::move(resolver));
    });
  }

  void send(Invoke& call) {
    auto req = parse_send(call);
    if (!req) return call.resolver.reject(req.error());
    const Outgoing& m = req->message;
    // libsoup silently drops a text frame that is not UTF-8.
    if (m.kind == Kind::Text && !g_utf8_validate(m.text.data(), gssize(m.text.size()), nullptr))
      return call.resolver.reject("invalid websocket message: Text data is not valid UTF-8");
    if (!sockets_)
      return call.resolver.reject("websocket send error: no open connection with id " + std::to_string(req->id));
    sockets_->run([self = sockets_, req = std::move(*req), resolver = call.resolver]() mutable {
      self->send(std::move(req), std::move(resolver));
    });
  }

  std::shared_ptr<Sockets> sockets_;
};

}  // namespace

std::unique_ptr<Plugin> websocket_plugin() { return std::make_unique<WebsocketPlugin>(); }

}  // namespace shell
