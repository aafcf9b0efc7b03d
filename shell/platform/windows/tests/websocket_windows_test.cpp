// The WinHTTP WebSocket client against a WebSocket server of this program on a port
// the system picks.
#include <winsock2.h>
#include <windows.h>
// after windows.h, which they need
#include <bcrypt.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/page_channel.h"
#include "loopback_server.h"
#include "main_dispatcher.h"
#include "plugins/plugins.h"
#include "plugins/websocket/ws_protocol.h"
#include "test_shell.h"
#include "websocket_client_windows.h"

namespace shell::websocket {
namespace {

std::string accept_key(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  BYTE digest[20];
  BCRYPT_ALG_HANDLE sha1 = nullptr;
  BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
  BCryptHash(sha1, nullptr, 0, (PUCHAR)text.data(), (ULONG)text.size(), digest, sizeof digest);
  BCryptCloseAlgorithmProvider(sha1, 0);
  char out[64];
  DWORD size = sizeof out;
  CryptBinaryToStringA(digest, sizeof digest, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, out, &size);
  return std::string(out, size);
}

bool recv_n(SOCKET s, std::string& out, std::size_t n) {
  while (out.size() < n) {
    char buf[4096];
    const int got = recv(s, buf, static_cast<int>(std::min<std::size_t>(sizeof buf, n - out.size())), 0);
    if (got <= 0) return false;
    out.append(buf, got);
  }
  return true;
}

struct Frame {
  int opcode = -1;
  std::string payload;
};

// One client frame (masked, as clients send them).
Frame read_frame(SOCKET s) {
  std::string h;
  if (!recv_n(s, h, 2)) return {};
  Frame f{h[0] & 0x0F, {}};
  std::uint64_t length = h[1] & 0x7F;
  std::string ext;
  if (length == 126 && recv_n(s, ext, 2)) length = (std::uint8_t(ext[0]) << 8) | std::uint8_t(ext[1]);
  std::string mask;
  if (!recv_n(s, mask, 4) || !recv_n(s, f.payload, length)) return {};
  for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= mask[i % 4];
  return f;
}

std::string frame(int opcode, const std::string& payload) {
  std::string out(1, char(0x80 | opcode));
  if (payload.size() < 126) out += char(payload.size());
  else out += char(126), out += char(payload.size() >> 8), out += char(payload.size() & 0xFF);
  return out + payload;
}

// Answers the upgrade with `status`, then echoes each text frame, sends one binary
// frame after the first echo, and answers a close with the same status and reason.
class EchoServer {
 public:
  explicit EchoServer(int status = 101) : status_(status) { thread_ = std::thread([this] { serve(); }); }
  ~EchoServer() {
    listener_.close();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "ws://" + listener_.origin() + path; }
  std::string request() {
    std::lock_guard lock(mu_);
    return request_;
  }
  // How the connection ended: "close" (a close frame came), "dropped", or "" while open.
  std::string ending() {
    std::lock_guard lock(mu_);
    return ending_;
  }

 private:
  void serve() {
    SOCKET c = accept(listener_.socket(), nullptr, nullptr);
    if (c == INVALID_SOCKET) return;
    const std::string raw = app::test::read_head(c);
    {
      std::lock_guard lock(mu_);
      request_ = raw;
    }
    std::string key;
    for (const char* name : {"Sec-WebSocket-Key: ", "sec-websocket-key: "})
      if (auto at = raw.find(name); at != std::string::npos) key = raw.substr(at + 19, raw.find("\r\n", at) - at - 19);
    if (status_ != 101) {
      const std::string no = "HTTP/1.1 " + std::to_string(status_) + " Nope\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      send(c, no.data(), int(no.size()), 0);
      closesocket(c);
      return;
    }
    const std::string yes = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: " + accept_key(key) + "\r\n\r\n";
    send(c, yes.data(), int(yes.size()), 0);
    bool first = true;
    for (;;) {
      const Frame f = read_frame(c);
      if (f.opcode == 1) {
        const std::string echo = frame(1, f.payload);
        send(c, echo.data(), int(echo.size()), 0);
        if (first) {
          const std::string bin = frame(2, std::string("\x00\x01\xff", 3));
          send(c, bin.data(), int(bin.size()), 0);
          first = false;
        }
      } else if (f.opcode == 8) {
        const std::string close = frame(8, f.payload);
        send(c, close.data(), int(close.size()), 0);
        set_ending(("close " + std::to_string((std::uint8_t(f.payload[0]) << 8) | std::uint8_t(f.payload[1]))).c_str());
        break;
      } else {
        set_ending("dropped");
        break;
      }
    }
    shutdown(c, SD_SEND);
    app::test::drain(c);
    closesocket(c);
  }

  void set_ending(const std::string& how) {
    std::lock_guard lock(mu_);
    ending_ = how;
  }

  app::test::Listener listener_;
  int status_;
  std::thread thread_;
  std::mutex mu_;
  std::string request_, ending_;
};

struct Seen {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> events;
  void add(std::string e) {
    {
      std::lock_guard lock(mu);
      events.push_back(std::move(e));
    }
    changed.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= n; });
  }
};

SocketEvents recorder(const std::shared_ptr<Seen>& seen) {
  return {
      .text = [seen](std::string t) { seen->add("text " + t); },
      .binary = [seen](std::vector<std::uint8_t> b) { seen->add("binary " + std::to_string(b.size())); },
      .closed = [seen](std::optional<std::uint16_t> code, std::string reason) {
        seen->add("closed " + (code ? std::to_string(*code) : "none") + " " + reason);
      },
      .failed = [seen](std::string text) { seen->add("failed " + text); },
  };
}

Result<std::shared_ptr<WinhttpSocket>> connect_to(const std::string& url, const std::shared_ptr<Seen>& seen,
                                                  std::vector<std::pair<std::string, std::string>> headers = {}) {
  std::promise<Result<std::shared_ptr<WinhttpSocket>>> connected;
  WinhttpSocket::connect(url, headers, recorder(seen),
                         [&connected](Result<std::shared_ptr<WinhttpSocket>> r) { connected.set_value(std::move(r)); });
  return connected.get_future().get();
}

TEST(WebsocketWindows, messages_go_both_ways_and_the_close_carries_its_status) {
  EchoServer server;
  auto seen = std::make_shared<Seen>();
  auto socket = connect_to(server.url("/events?x=1"), seen, {{"Authorization", "Bearer t"}});
  ASSERT_TRUE(socket) << socket.error();
  EXPECT_NE(server.request().find("GET /events?x=1 HTTP/1.1"), std::string::npos) << server.request();
  EXPECT_NE(server.request().find("Authorization: Bearer t"), std::string::npos) << server.request();

  ASSERT_TRUE((*socket)->send_text("\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"));  // "привет"
  ASSERT_TRUE(seen->wait_for(2));
  ASSERT_TRUE((*socket)->close(4000, "bye"));
  ASSERT_TRUE(seen->wait_for(3));
  std::lock_guard lock(seen->mu);
  EXPECT_EQ(seen->events, (std::vector<std::string>{"text \xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
                                                    "binary 3", "closed 4000 bye"}));
}

// Closing the application tells the peer it is going away without waiting for its
// answer, and nothing more is reported from the connection.
TEST(WebsocketWindows, abandoning_says_going_away_and_reports_nothing_more) {
  EchoServer server;
  auto seen = std::make_shared<Seen>();
  auto socket = connect_to(server.url("/"), seen);
  ASSERT_TRUE(socket) << socket.error();
  (*socket)->abandon();
  ASSERT_TRUE(app::test::eventually([&] { return !server.ending().empty(); }));
  EXPECT_EQ(server.ending(), "close 1001");
  EXPECT_FALSE((*socket)->send_text("late"));
  std::lock_guard lock(seen->mu);
  EXPECT_TRUE(seen->events.empty());
}

TEST(WebsocketWindows, a_server_that_does_not_switch_fails_the_connect) {
  EchoServer server(404);
  auto seen = std::make_shared<Seen>();
  auto socket = connect_to(server.url("/"), seen);
  ASSERT_FALSE(socket);
  EXPECT_TRUE(socket.error().starts_with("websocket connection error: ")) << socket.error();
}

// One page call's answer, as the plugin gives it.
struct Answer : Resolver::Sink {
  std::optional<std::string> ok, error;
  void ok_json(std::string text) override { ok = std::move(text); }
  void ok_bytes(std::vector<std::uint8_t>) override { ok = "<bytes>"; }
  void err(std::string text) override { error = std::move(text); }
  bool answered() const { return ok || error; }
};

std::shared_ptr<Answer> page_call(Plugin& plugin, AppHandle& app, const std::string& command, json args) {
  auto answer = std::make_shared<Answer>();
  Invoke invoke;
  invoke.cmd = "plugin:websocket|" + command;
  invoke.args = std::move(args);
  invoke.resolver = Resolver(answer);
  plugin.handle(app, command, invoke);
  return answer;
}

// Serves this thread's messages (the main loop's hand-offs) until `done` holds.
bool serve_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
  return done();
}

// The plugin as the page uses it: connect with a channel, send, and the frames come
// back to the channel from the main loop, in order.
TEST(WebsocketPluginWindows, frames_reach_the_pages_channel_from_the_main_loop) {
  windows::start_main_dispatcher();
  EchoServer server;
  AppHandle app{Context()};
  auto window = std::make_unique<test::FakeWindow>();
  test::FakeWindow* page = window.get();
  app.set_window(std::move(window));
  auto plugin = websocket_plugin();

  auto connected = page_call(*plugin, app, "connect", {{"url", server.url("/hub")}, {"onMessage", 7}});
  ASSERT_TRUE(serve_until([&] { return connected->answered(); }));
  ASSERT_TRUE(connected->ok) << connected->error.value_or("");
  const long long id = std::stoll(*connected->ok);

  auto sent = page_call(*plugin, app, "send", {{"id", id}, {"message", {{"type", "Text"}, {"data", "\xd1\x81\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f"}}}});
  ASSERT_TRUE(serve_until([&] { return page->scripts.size() >= 2; }));
  EXPECT_EQ(sent->ok, "null");
  auto closing = page_call(*plugin, app, "send", {{"id", id}, {"message", {{"type", "Close"}, {"data", {{"code", 4001}, {"reason", "done"}}}}}});
  ASSERT_TRUE(serve_until([&] { return page->scripts.size() >= 3; }));
  EXPECT_EQ(page->scripts, (std::vector<std::string>{deliver_script(7, text_message("\xd1\x81\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f")),
                                                     deliver_script(7, binary_message(reinterpret_cast<const std::uint8_t*>("\x00\x01\xff"), 3)),
                                                     deliver_script(7, close_message(4001, "done"))}));

  auto pinged = page_call(*plugin, app, "send", {{"id", id}, {"message", {{"type", "Ping"}, {"data", json::array()}}}});
  EXPECT_TRUE(pinged->error) << pinged->ok.value_or("");
  auto unknown = page_call(*plugin, app, "send", {{"id", 99}, {"message", {{"type", "Text"}, {"data", "x"}}}});
  EXPECT_EQ(unknown->error, "websocket send error: no open connection with id 99");
  plugin->on_exit(app);
}

// What the page's channel was handed, as the page bridge would take it.
struct RecordingChannel final : PageChannel {
  std::vector<std::string> got;
  void deliver(long long cb, json record) override { got.push_back(std::to_string(cb) + " " + record.dump()); }
  void deliver_bytes(long long cb, std::string type, bool text, HeldBytes bytes) override {
    got.push_back(std::to_string(cb) + " " + type + (text ? " text " : " bytes ") + std::to_string(bytes.size) + " " +
                  std::string(reinterpret_cast<const char*>(bytes.data), 3));
  }
};

// With the page's channel there, a large frame goes to it as its bytes, in its place
// between the records of the small ones.
TEST(WebsocketPluginWindows, large_frames_reach_the_channel_as_bytes_in_order) {
  windows::start_main_dispatcher();
  EchoServer server;
  AppHandle app{Context()};
  auto channel = std::make_shared<RecordingChannel>();
  app.manage<PageChannel>(channel);
  auto plugin = websocket_plugin();

  auto connected = page_call(*plugin, app, "connect", {{"url", server.url("/hub")}, {"onMessage", 7}});
  ASSERT_TRUE(serve_until([&] { return connected->answered(); }));
  ASSERT_TRUE(connected->ok) << connected->error.value_or("");
  const long long id = std::stoll(*connected->ok);
  const std::string large = "big" + std::string(kByteRouteFrame, 'x');
  page_call(*plugin, app, "send", {{"id", id}, {"message", {{"type", "Text"}, {"data", "a"}}}});
  page_call(*plugin, app, "send", {{"id", id}, {"message", {{"type", "Text"}, {"data", large}}}});
  page_call(*plugin, app, "send", {{"id", id}, {"message", {{"type", "Close"}, {"data", {{"code", 4001}, {"reason", "done"}}}}}});
  ASSERT_TRUE(serve_until([&] { return channel->got.size() >= 4; }));
  EXPECT_EQ(channel->got, (std::vector<std::string>{R"(7 {"data":"a","type":"Text"})", R"(7 {"data":[0,1,255],"type":"Binary"})",
                                                    "7 Text text " + std::to_string(large.size()) + " big",
                                                    R"(7 {"data":{"code":4001,"reason":"done"},"type":"Close"})"}));
  plugin->on_exit(app);
}

}  // namespace
}  // namespace shell::websocket
