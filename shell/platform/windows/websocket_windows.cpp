// The page's WebSocket client on Windows, over WinhttpSocket: the connect and the
// reading wait on each connection's own thread, sends on the ordered pool (one
// connection's in order), and frames reach the page from the main loop through its
// channel callback, large ones by the bridge's byte route. Header values are only ever
// put on the request, never logged.
#include <map>
#include <memory>

#include "core/app.h"
#include "core/runtime.h"
#include "core/text.h"
#include "plugins/plugins.h"
#include "plugins/websocket/ws_protocol.h"
#include "websocket_client_windows.h"

namespace shell {
namespace {

using namespace websocket;

class WebsocketPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "websocket"; }

  bool handle(AppHandle& app, std::string_view command, Invoke& call) override {
    if (command == "connect") return connect(app, call), true;
    if (command == "send") return send(call), true;
    return false;
  }

  void on_exit(AppHandle&) override {
    live_->closing = true;
    for (auto& [id, socket] : live_->sockets) socket->abandon();
    live_->sockets.clear();
  }

 private:
  // What the connections' threads reach through the main loop; it outlives the plugin.
  struct Live {
    AppHandle* app = nullptr;
    bool closing = false;
    std::map<long long, std::shared_ptr<WinhttpSocket>> sockets;
    long long next_id = 1;
    void deliver(long long callback, const json& payload) {
      if (closing || !app) return;
      websocket::deliver(*app, callback, payload);
    }
    // The frame's bytes as they came off the socket, moved, never copied here.
    template <class Bytes>
    void deliver_frame(long long callback, bool text, std::shared_ptr<const Bytes> bytes) {
      if (closing || !app) return;
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
      const std::size_t size = bytes->size();
      websocket::deliver_frame(*app, callback, text, HeldBytes{std::move(bytes), data, size});
    }
  };

  void connect(AppHandle& app, Invoke& call) {
    auto req = parse_connect(call);
    if (!req) return call.resolver.reject(req.error());
    live_->app = &app;
    const auto colon = req->url.find("://");
    const std::string scheme = colon == std::string::npos ? "" : req->url.substr(0, colon);
    if (scheme != "ws" && scheme != "wss")
      return call.resolver.reject("websocket connection error: URL scheme not supported: " + scheme);
    const long long id = live_->next_id++;
    const long long cb = req->on_message;
    auto live = live_;
    auto on_main = [live, cb](json payload) {
      runtime::on_main([live, cb, payload = std::move(payload)] { live->deliver(cb, payload); });
    };
    SocketEvents events{
        .text =
            [live, cb](std::string t) {
              runtime::on_main([live, cb, t = std::make_shared<const std::string>(std::move(t))] {
                live->deliver_frame(cb, true, t);
              });
            },
        .binary =
            [live, cb](std::vector<std::uint8_t> b) {
              runtime::on_main([live, cb, b = std::make_shared<const std::vector<std::uint8_t>>(std::move(b))] {
                live->deliver_frame(cb, false, b);
              });
            },
        .closed =
            [on_main, live, id](std::optional<std::uint16_t> code, std::string reason) {
              on_main(close_message(code.value_or(0), reason));
              runtime::on_main([live, id] { live->sockets.erase(id); });
            },
        // A broken connection reaches the page as a plain text, not as a record.
        .failed =
            [on_main, live, id](std::string text) {
              on_main(json(std::move(text)));
              runtime::on_main([live, id] { live->sockets.erase(id); });
            },
    };
    WinhttpSocket::connect(req->url, req->headers, std::move(events),
                           [live, id, resolver = call.resolver](Result<std::shared_ptr<WinhttpSocket>> socket) {
                             if (!socket) return resolver.reject(socket.error());
                             runtime::on_main([live, id, socket = std::move(*socket), resolver] {
                               if (live->closing) return socket->abandon();
                               live->sockets.emplace(id, socket);
                               resolver.resolve(id);
                             });
                           });
  }

  void send(Invoke& call) {
    auto req = parse_send(call);
    if (!req) return call.resolver.reject(req.error());
    auto it = live_->sockets.find(req->id);
    if (it == live_->sockets.end())
      return call.resolver.reject("websocket send error: no open connection with id " + std::to_string(req->id));
    const Outgoing& m = req->message;
    if (m.kind == Kind::Text && !valid_utf8(m.text))
      return call.resolver.reject("invalid websocket message: Text data is not valid UTF-8");
    // WinHTTP answers the peer's pings itself and sends none of the caller's.
    if (m.kind == Kind::Ping || m.kind == Kind::Pong)
      return call.resolver.reject("websocket send error: ping and pong frames are the system's own here");
    runtime::spawn_ordered("websocket:" + std::to_string(req->id),
                           [socket = it->second, m = req->message, resolver = call.resolver] {
                             Result<> sent = m.kind == Kind::Text     ? socket->send_text(m.text)
                                             : m.kind == Kind::Binary ? socket->send_binary(m.bytes)
                                                                      : socket->close(m.code, m.reason);
                             if (sent) resolver.resolve(nullptr);
                             else resolver.reject(sent.error());
                           });
  }

  std::shared_ptr<Live> live_ = std::make_shared<Live>();
};

}  // namespace

std::unique_ptr<Plugin> websocket_plugin() { return std::make_unique<WebsocketPlugin>(); }

}  // namespace shell
