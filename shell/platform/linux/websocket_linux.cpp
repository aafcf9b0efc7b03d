// The page's WebSocket client on libsoup. Everything here runs on the GLib main
// loop: connects and I/O are asynchronous, and frames reach the page through its
// channel callback. Header values are only ever put on the request, never logged.
#include <libsoup/soup.h>

#include <map>
#include <memory>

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

class WebsocketPlugin;

struct Connection {
  WebsocketPlugin* plugin = nullptr;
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
  WebsocketPlugin* plugin;
  long long callback;
  Resolver resolver;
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
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    connections_.clear();
  }

  void deliver(long long callback, const json& payload) {
    if (!app_) return;
    if (Window* w = app_->main_window()) w->eval(deliver_script(callback, payload));
  }

  // Called from the socket's own "closed" signal, so the object is let go of later.
  void forget(long long id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection* dead = it->second.release();
    connections_.erase(it);
    g_idle_add(
        [](gpointer p) {
          delete static_cast<Connection*>(p);
          return G_SOURCE_REMOVE;
        },
        dead);
  }

 private:
  void connect(AppHandle& app, Invoke& call) {
    auto req = parse_connect(call);
    if (!req) return call.resolver.reject(req.error());
    app_ = &app;

    GUri* uri = g_uri_parse(req->url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return call.resolver.reject("websocket connection error: invalid URL");
    const std::string scheme = g_uri_get_scheme(uri);
    const bool has_host = g_uri_get_host(uri) && *g_uri_get_host(uri);
    g_uri_unref(uri);
    if (scheme != "ws" && scheme != "wss")
      return call.resolver.reject("websocket connection error: URL scheme not supported: " + scheme);
    if (!has_host) return call.resolver.reject("websocket connection error: URL has no host");

    SoupMessage* msg = soup_message_new("GET", req->url.c_str());
    if (!msg) return call.resolver.reject("websocket connection error: invalid URL");
    GPtr<SoupMessage> message(msg);
    SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
    for (const auto& [name, value] : req->headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());

    if (!session_) session_.reset(soup_session_new());
    if (!cancellable_) cancellable_.reset(g_cancellable_new());
    auto* pending = new PendingConnect{this, req->on_message, call.resolver};
    soup_session_websocket_connect_async(session_.get(), msg, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         cancellable_.get(), &WebsocketPlugin::on_connected, pending);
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
    pending->plugin->adopt(GPtr<SoupWebsocketConnection>(socket), *pending);
  }

  void adopt(GPtr<SoupWebsocketConnection> socket, PendingConnect& pending) {
    auto conn = std::make_unique<Connection>();
    conn->plugin = this;
    conn->id = next_id_++;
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
    connections_.emplace(id, std::move(conn));
    pending.resolver.resolve(id);
  }

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer user) {
    auto* c = static_cast<Connection*>(user);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(message, &size));
    if (type == SOUP_WEBSOCKET_DATA_TEXT)
      c->plugin->deliver(c->callback, text_message({reinterpret_cast<const char*>(data), size}));
    else
      c->plugin->deliver(c->callback, binary_message(data, size));
  }

  // The signal is declared with GBytes, but libsoup emits the payload as a GByteArray.
  static void on_pong(SoupWebsocketConnection*, GByteArray* message, gpointer user) {
    auto* c = static_cast<Connection*>(user);
    c->plugin->deliver(c->callback, message ? pong_message(message->data, message->len) : pong_message(nullptr, 0));
  }

  // A broken connection reaches the page as a plain text, not as a record.
  static void on_error(SoupWebsocketConnection*, GError* error, gpointer user) {
    auto* c = static_cast<Connection*>(user);
    c->failed = true;
    c->plugin->deliver(c->callback, std::string("websocket error: ") + (error ? error->message : "unknown failure"));
  }

  static void on_closed(SoupWebsocketConnection* socket, gpointer user) {
    auto* c = static_cast<Connection*>(user);
    const gushort code = soup_websocket_connection_get_close_code(socket);
    if (code != 0) {
      const char* reason = soup_websocket_connection_get_close_data(socket);
      c->plugin->deliver(c->callback, close_message(code, reason ? reason : ""));
    } else if (!c->failed) {
      // No close frame came: the peer or the network dropped the connection.
      c->plugin->deliver(c->callback, std::string("websocket error: connection reset without closing handshake"));
    }
    c->plugin->forget(c->id);
  }

  void send(Invoke& call) {
    auto req = parse_send(call);
    if (!req) return call.resolver.reject(req.error());
    auto it = connections_.find(req->id);
    if (it == connections_.end())
      return call.resolver.reject("websocket send error: no open connection with id " + std::to_string(req->id));
    SoupWebsocketConnection* s = it->second->socket.get();
    if (soup_websocket_connection_get_state(s) != SOUP_WEBSOCKET_STATE_OPEN)
      return call.resolver.reject("websocket send error: the connection is closing");
    const Outgoing& m = req->message;
    switch (m.kind) {
      case Kind::Text: {
        // libsoup silently drops a text frame that is not UTF-8.
        if (!g_utf8_validate(m.text.data(), gssize(m.text.size()), nullptr))
          return call.resolver.reject("invalid websocket message: Text data is not valid UTF-8");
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
    call.resolver.resolve(nullptr);
  }

  AppHandle* app_ = nullptr;
  GPtr<SoupSession> session_;
  GPtr<GCancellable> cancellable_;
  std::map<long long, std::unique_ptr<Connection>> connections_;
  long long next_id_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> websocket_plugin() { return std::make_unique<WebsocketPlugin>(); }

}  // namespace shell
