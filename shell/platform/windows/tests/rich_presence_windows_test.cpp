// The rich-presence client over Windows named pipes, against a pipe server in this
// process standing in for Discord. Only this program uses the discord-ipc names.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "core/json.h"
#include "rich_presence/rich_presence_client.h"

namespace {

using app::RichPresenceClient;

struct Frame {
  std::uint32_t opcode;
  std::string payload;
};

bool read_n(HANDLE pipe, std::string& out, std::size_t n) {
  while (n > 0) {
    char buf[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, buf, static_cast<DWORD>(std::min(n, sizeof buf)), &got, nullptr) || got == 0) return false;
    out.append(buf, got);
    n -= got;
  }
  return true;
}

std::optional<Frame> read_frame(HANDLE pipe) {
  std::string h;
  if (!read_n(pipe, h, 8)) return std::nullopt;
  auto le = [&](int at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(h[at + i]);
    return v;
  };
  Frame f{le(0), {}};
  if (!read_n(pipe, f.payload, le(4))) return std::nullopt;
  return f;
}

void send_bytes(HANDLE pipe, std::string_view b) {
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(pipe, b.data(), static_cast<DWORD>(b.size()), &put, nullptr));
  ASSERT_EQ(put, b.size());
}

// A pipe server on \\.\pipe\discord-ipc-<n>, created before the client looks for it;
// `script` runs on the one connection in a thread of its own.
class FakeDiscord {
 public:
  FakeDiscord(int n, std::function<void(HANDLE)> script) {
    const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(n);
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                             65536, 65536, 0, nullptr);
    EXPECT_NE(pipe_, INVALID_HANDLE_VALUE);
    thread_ = std::thread([this, script = std::move(script)] {
      if (ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) script(pipe_);
      DisconnectNamedPipe(pipe_);
    });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  ~FakeDiscord() {
    join();
    CloseHandle(pipe_);
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
};

// Reads the handshake and answers like Discord's READY dispatch, then runs `rest`.
std::function<void(HANDLE)> ready_then(std::function<void(HANDLE)> rest, std::optional<Frame>* handshake) {
  return [=](HANDLE p) {
    *handshake = read_frame(p);
    send_bytes(p, app::encode_rpc_frame(app::RpcOpcode::frame, R"({"cmd":"DISPATCH","evt":"READY"})"));
    rest(p);
  };
}

TEST(RichPresenceWindows, candidates_are_the_ten_discord_pipes_in_order) {
  const auto c = app::rpc_socket_candidates();
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[0].wstring(), L"\\\\?\\pipe\\discord-ipc-0");
  EXPECT_EQ(c[9].wstring(), L"\\\\?\\pipe\\discord-ipc-9");
}

TEST(RichPresenceWindows, uses_pipe_3_when_only_it_exists_and_frames_round_trip) {
  std::optional<Frame> handshake, activity;
  FakeDiscord discord(3, ready_then([&](HANDLE p) { activity = read_frame(p); }, &handshake));

  RichPresenceClient client("1234567890123456789");
  ASSERT_TRUE(client.connect()) << "pipe 3 should be used";
  ASSERT_TRUE(client.set_activity("Серия 5", "", "your_image_key", "caption"));
  discord.join();

  ASSERT_TRUE(handshake);
  EXPECT_EQ(handshake->opcode, 0u);
  EXPECT_EQ(handshake->payload, R"({"v":1,"client_id":"1234567890123456789"})");
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->opcode, 1u);
  const auto msg = shell::json::parse(activity->payload);
  EXPECT_EQ(msg["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(msg["args"]["pid"], GetCurrentProcessId());
  EXPECT_EQ(msg["args"]["activity"]["details"], "Серия 5");
  EXPECT_EQ(msg["args"]["activity"]["state"], "");
  EXPECT_EQ(msg["args"]["activity"]["assets"]["large_image"], "your_image_key");
  EXPECT_EQ(msg["args"]["activity"]["assets"]["large_text"], "caption");
  EXPECT_TRUE(std::regex_match(msg["nonce"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

TEST(RichPresenceWindows, no_pipe_gives_no_connection) {
  RichPresenceClient client("1");
  EXPECT_FALSE(client.connect());
  EXPECT_FALSE(client.connected());
}

TEST(RichPresenceWindows, an_answer_that_is_not_json_fails_and_closes_the_pipe) {
  bool client_closed = false;
  FakeDiscord discord(0, [&](HANDLE p) {
    read_frame(p);
    send_bytes(p, app::encode_rpc_frame(app::RpcOpcode::frame, "not json"));
    std::string rest;
    client_closed = !read_n(p, rest, 1);
  });
  RichPresenceClient client("1");
  EXPECT_FALSE(client.connect());
  EXPECT_FALSE(client.connected());
  discord.join();
  EXPECT_TRUE(client_closed);
}

TEST(RichPresenceWindows, a_server_that_closes_before_answering_fails_the_connection) {
  FakeDiscord discord(0, [](HANDLE p) { read_frame(p); });
  RichPresenceClient client("1");
  auto r = client.connect();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Discord closed the connection");
}

TEST(RichPresenceWindows, a_silent_server_is_given_up_at_the_time_limit) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  FakeDiscord discord(0, [&](HANDLE p) {
    read_frame(p);
    WaitForSingleObject(done, 10000);
  });
  RichPresenceClient client("1");
  auto r = client.connect(std::chrono::milliseconds(200));
  SetEvent(done);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no answer from Discord in time");
  discord.join();
  CloseHandle(done);
}

TEST(RichPresenceWindows, after_discord_goes_away_every_update_fails_with_the_pipe_error) {
  std::optional<Frame> handshake;
  // Disconnecting drops what the client has not read yet: wait until it has.
  HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto discord = std::make_unique<FakeDiscord>(
      0, ready_then([&](HANDLE) { WaitForSingleObject(connected, 10000); }, &handshake));
  RichPresenceClient client("1");
  const bool ok = static_cast<bool>(client.connect());
  SetEvent(connected);
  discord.reset();  // the server end is disconnected and closed
  CloseHandle(connected);
  ASSERT_TRUE(ok);

  for (int i = 0; i < 2; ++i) {
    auto r = client.set_activity("a", "b", "c", "d");
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::regex_match(r.error(), std::regex(".+ \\(os error \\d+\\)"))) << r.error();
  }
}

}  // namespace
