#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "app/build_settings.h"
#include "core/json.h"
#include "core/os_error.h"
#include "core/rpc_pipe.h"
#include "invoke_handler.h"
#include "rich_presence/rich_presence_client.h"
#include "rich_presence/update_rich_presence.h"
#include "test_app.h"

namespace fs = std::filesystem;
using app::DiscordRPC;
using app::RichPresenceClient;

namespace {

#ifdef _WIN32
// Discord's pipes have fixed names, so there is no folder to point anywhere.
class TempRuntimeDir {
 public:
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

using Peer = HANDLE;

// Waits a few seconds at most for one read on the fake's end; false when the client
// closed its end, sent nothing in time or the read failed.
bool read_some(Peer pipe, char* buf, std::size_t n, DWORD& got) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  got = 0;
  BOOL ok = ReadFile(pipe, buf, static_cast<DWORD>(n), nullptr, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(ov.hEvent, 5000) != WAIT_OBJECT_0) CancelIoEx(pipe, &ov);
    ok = GetOverlappedResult(pipe, &ov, &got, TRUE);
  } else if (ok) {
    ok = GetOverlappedResult(pipe, &ov, &got, TRUE);
  }
  CloseHandle(ov.hEvent);
  return ok && got > 0;
}

bool read_n(Peer pipe, std::string& out, std::size_t n) {
  while (n > 0) {
    char buf[4096];
    DWORD got = 0;
    if (!read_some(pipe, buf, std::min(n, sizeof(buf)), got)) return false;
    out.append(buf, got);
    n -= got;
  }
  return true;
}

void send_bytes(Peer pipe, std::string_view b) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD put = 0;
  BOOL ok = WriteFile(pipe, b.data(), static_cast<DWORD>(b.size()), nullptr, &ov);
  if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(pipe, &ov, &put, TRUE);
  CloseHandle(ov.hEvent);
  ASSERT_TRUE(ok);
  ASSERT_EQ(put, b.size());
}

// True when the peer closes its end within a few seconds.
bool sees_eof(Peer pipe) {
  char c;
  DWORD got = 0;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = ReadFile(pipe, &c, 1, nullptr, &ov);
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (error == ERROR_IO_PENDING) {
    if (WaitForSingleObject(ov.hEvent, 5000) != WAIT_OBJECT_0) CancelIoEx(pipe, &ov);
    ok = GetOverlappedResult(pipe, &ov, &got, TRUE);
    error = ok ? ERROR_SUCCESS : GetLastError();
  }
  CloseHandle(ov.hEvent);
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// A pipe server on \\.\pipe\discord-ipc-<n>, made before the client looks for it;
// `script` runs on the one connection in a thread of its own.
class FakeDiscord {
 public:
  FakeDiscord(const TempRuntimeDir&, int n, std::function<void(Peer)> script) {
    const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(n);
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    EXPECT_NE(pipe_, INVALID_HANDLE_VALUE);
    thread_ = std::thread([this, script = std::move(script)] {
      OVERLAPPED ov{};
      ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      DWORD ignored = 0;
      bool connected = ConnectNamedPipe(pipe_, &ov) || GetLastError() == ERROR_PIPE_CONNECTED;
      if (!connected && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(ov.hEvent, 5000) != WAIT_OBJECT_0) CancelIoEx(pipe_, &ov);
        connected = GetOverlappedResult(pipe_, &ov, &ignored, TRUE);
      }
      CloseHandle(ov.hEvent);
      if (connected) script(pipe_);
      // Disconnecting drops what the client has not read yet; closing a socket does not.
      FlushFileBuffers(pipe_);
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

std::int64_t own_pid() { return GetCurrentProcessId(); }
#else
constexpr const char* kEnvVars[] = {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};

// Points every socket directory variable at a fresh folder for the test's lifetime.
class TempRuntimeDir {
 public:
  TempRuntimeDir() {
    char tmpl[] = "/tmp/rp-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    for (const char* var : kEnvVars) {
      if (const char* v = std::getenv(var)) saved_[var] = v;
      ::setenv(var, dir_.c_str(), 1);
    }
  }
  ~TempRuntimeDir() {
    for (const char* var : kEnvVars) {
      if (auto it = saved_.find(var); it != saved_.end()) ::setenv(var, it->second.c_str(), 1);
      else ::unsetenv(var);
    }
    fs::remove_all(dir_);
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
  std::map<std::string, std::string> saved_;
};

using Peer = int;

bool read_n(Peer fd, std::string& out, std::size_t n) {
  while (n > 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char buf[4096];
    ssize_t got = ::recv(fd, buf, std::min(n, sizeof(buf)), 0);
    if (got <= 0) return false;
    out.append(buf, got);
    n -= got;
  }
  return true;
}

void send_bytes(Peer fd, std::string_view b) { ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }

// True when the peer closes its end within a few seconds.
bool sees_eof(Peer fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

// A listening Unix socket standing in for Discord at `path`; `script` runs on the one
// accepted connection in a thread of its own.
class FakeDiscord {
 public:
  FakeDiscord(const fs::path& path, std::function<void(Peer)> script) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      int c = ::accept(fd_, nullptr, nullptr);
      script(c);
      ::close(c);
    });
  }
  // Socket n in the test's own folder.
  FakeDiscord(const TempRuntimeDir& env, int n, std::function<void(Peer)> script)
      : FakeDiscord(env.path() / ("discord-ipc-" + std::to_string(n)), std::move(script)) {}
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  ~FakeDiscord() {
    join();
    ::close(fd_);
  }

 private:
  int fd_;
  std::thread thread_;
};

std::int64_t own_pid() { return ::getpid(); }
#endif

struct Frame {
  std::uint32_t opcode;
  std::string payload;
};

std::optional<Frame> read_frame(Peer fd) {
  std::string h;
  if (!read_n(fd, h, 8)) return std::nullopt;
  auto le = [&](int at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(h[at + i]);
    return v;
  };
  Frame f{le(0), {}};
  if (!read_n(fd, f.payload, le(4))) return std::nullopt;
  return f;
}

// Reads the handshake and answers like Discord's READY dispatch.
std::function<void(Peer)> ready_then(std::function<void(Peer)> rest, std::optional<Frame>* handshake = nullptr) {
  return [=](Peer c) {
    auto f = read_frame(c);
    if (handshake) *handshake = f;
    send_bytes(c, app::encode_rpc_frame(app::RpcOpcode::frame, R"({"cmd":"DISPATCH","evt":"READY"})"));
    rest(c);
  };
}

void ignore(Peer) {}

// The socket folders are Linux's; the pipe names have their own test on Windows.
#ifndef _WIN32
TEST(rich_presence_client, CandidatesTryEveryDirectoryThenTmp) {
  TempRuntimeDir env;
  ::setenv("XDG_RUNTIME_DIR", "/run/a", 1);
  ::setenv("TMPDIR", "/b", 1);
  ::setenv("TMP", "", 1);
  ::setenv("TEMP", "/run/a", 1);
  auto c = app::rpc_socket_candidates();
  ASSERT_EQ(c.size(), 30u);
  EXPECT_EQ(c[0], "/run/a/discord-ipc-0");
  EXPECT_EQ(c[9], "/run/a/discord-ipc-9");
  EXPECT_EQ(c[10], "/b/discord-ipc-0");
  EXPECT_EQ(c[29], "/tmp/discord-ipc-9");
}

#endif

TEST(rich_presence_client, UsesFirstSocketThatAcceptsAndSendsHandshake) {
  TempRuntimeDir env;
#ifndef _WIN32
  // Socket 0 is a stale file nobody listens on; 1 and 2 do not exist.
  std::ofstream(env.path() / "discord-ipc-0") << "stale";
#endif
  std::optional<Frame> handshake;
  FakeDiscord discord(env, 3, ready_then(ignore, &handshake));

  RichPresenceClient client("1234567890123456789");
  ASSERT_TRUE(client.connect()) << "socket 3 should be used";
  EXPECT_TRUE(client.connected());
  discord.join();
  ASSERT_TRUE(handshake);
  EXPECT_EQ(handshake->opcode, 0u);
  EXPECT_EQ(handshake->payload, R"({"v":1,"client_id":"1234567890123456789"})");
}

#ifndef _WIN32  // one pipe namespace on Windows, no folders to fall back through
TEST(rich_presence_client, FallsBackToLaterDirectory) {
  TempRuntimeDir env;
  fs::path other = env.path() / "tmpdir";
  fs::create_directory(other);
  ::setenv("TMPDIR", other.c_str(), 1);
  FakeDiscord discord(other / "discord-ipc-0", ready_then(ignore));
  RichPresenceClient client("1");
  EXPECT_TRUE(client.connect());
}

#endif

TEST(rich_presence_client, AnyJsonAnswerCountsAsConnected) {
  TempRuntimeDir env;
  // A refusal (close frame) is still an answer; its content is not examined.
  FakeDiscord discord(env, 0, [](Peer c) {
    read_frame(c);
    send_bytes(c, app::encode_rpc_frame(app::RpcOpcode{2}, R"({"code":4000,"message":"Invalid Client ID"})"));
  });
  RichPresenceClient client("1");
  EXPECT_TRUE(client.connect());
}

TEST(rich_presence_client, NothingListeningGivesNoClientSilently) {
  TempRuntimeDir env;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto client = app::connect_rich_presence();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(client);
}

TEST(rich_presence_client, BadAnswerClosesTheSocket) {
  struct Case {
    const char* name;
    std::string answer;  // raw bytes written after the handshake, then the peer waits
  };
  const Case cases[] = {
      {"not JSON", app::encode_rpc_frame(app::RpcOpcode::frame, "hello")},
      {"ill-formed UTF-8", app::encode_rpc_frame(app::RpcOpcode::frame, "\"\xff\xfe\"")},
      {"truncated payload", app::encode_rpc_frame(app::RpcOpcode::frame, "{}").substr(0, 8) + "{"},
      {"truncated header", std::string("\x01\x00\x00", 3)},
      {"silent peer", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempRuntimeDir env;
    bool eof = false;
    FakeDiscord discord(env, 0, [&](Peer c) {
      read_frame(c);
      if (!tc.answer.empty()) send_bytes(c, tc.answer);
      eof = sees_eof(c);
    });
    RichPresenceClient client("1");
    EXPECT_FALSE(client.connect(std::chrono::milliseconds(300)));
    EXPECT_FALSE(client.connected());
    discord.join();
    EXPECT_TRUE(eof) << "the client must close the socket";
  }
}

TEST(rich_presence_client, PeerClosingBeforeAnswerFails) {
  TempRuntimeDir env;
  FakeDiscord discord(env, 0, [](Peer c) { read_frame(c); });
  RichPresenceClient client("1");
  EXPECT_FALSE(client.connect());
}

TEST(rich_presence_update, SendsOneActivityFramePerCall) {
  TempRuntimeDir env;
  std::vector<Frame> frames;
  FakeDiscord discord(env, 0, ready_then([&](Peer c) {
                        while (auto f = read_frame(c)) frames.push_back(*f);
                      }));
  DiscordRPC state(app::connect_rich_presence());
  ASSERT_TRUE(state.client);

  EXPECT_TRUE(app::update_rich_presence(state, "Смотрит «Название»", "Серия 3", "your_image_key"));
  EXPECT_TRUE(app::update_rich_presence(state, "", "", "your_image_key"));
  state.client.reset();  // closes the socket so the fake sees the end
  discord.join();

  ASSERT_EQ(frames.size(), 2u);
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::pair<std::string, std::string> texts[] = {{"Смотрит «Название»", "Серия 3"}, {"", ""}};
  std::vector<std::string> nonces;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].opcode, 1u);
    auto msg = shell::ordered_json::parse(frames[i].payload);
    std::string nonce = msg.value("nonce", "");
    EXPECT_TRUE(std::regex_match(nonce, v4)) << nonce;
    nonces.push_back(nonce);
    shell::ordered_json expected = {
        {"cmd", "SET_ACTIVITY"},
        {"args",
         {{"pid", own_pid()},
          {"activity",
           {{"details", texts[i].first},
            {"state", texts[i].second},
            {"assets", {{"large_image", "your_image_key"}, {"large_text", app::settings::kRichPresenceCaption}}}}}}},
        {"nonce", nonce},
    };
    EXPECT_EQ(frames[i].payload, expected.dump());
  }
  EXPECT_NE(nonces[0], nonces[1]);
}

TEST(rich_presence_update, NoClientFailsEveryCall) {
  DiscordRPC state;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(app::update_rich_presence(state, "a", "b", "your_image_key").error(),
              "Discord RPC client is not initialized");
}

TEST(rich_presence_update, DiscordGoneGivesTheWriteErrorEveryCall) {
  TempRuntimeDir env;
  FakeDiscord discord(env, 0, ready_then(ignore));
  DiscordRPC state(app::connect_rich_presence());
  ASSERT_TRUE(state.client);
  discord.join();  // the fake has closed its end
  for (int i = 0; i < 2; ++i) {
    auto r = app::update_rich_presence(state, "a", "b", "your_image_key");
    ASSERT_FALSE(r);
#ifdef _WIN32
    // Which of the closed-pipe codes a write meets depends on how far the server got.
    const int codes[] = {ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED};
    EXPECT_TRUE(std::any_of(std::begin(codes), std::end(codes),
                            [&](int code) { return r.error() == shell::os_error_text(code); }))
        << r.error();
#else
    EXPECT_EQ(r.error(), std::string(std::strerror(EPIPE)) + " (os error " + std::to_string(EPIPE) + ")");
#endif
  }
  EXPECT_TRUE(state.client) << "the client stays in the state";
}

TEST(rich_presence_update, TextThatIsNotUtf8IsRefusedNotAltered) {
  TempRuntimeDir env;
  std::vector<Frame> frames;
  FakeDiscord discord(env, 0, ready_then([&](Peer c) {
                        while (auto f = read_frame(c)) frames.push_back(*f);
                      }));
  DiscordRPC state(app::connect_rich_presence());
  ASSERT_TRUE(state.client);
  EXPECT_FALSE(app::update_rich_presence(state, "bad \xff", "b", "your_image_key"));
  EXPECT_TRUE(app::update_rich_presence(state, "ok", "b", "your_image_key")) << "the lock is not poisoned by it";
  state.client.reset();
  discord.join();
  EXPECT_EQ(frames.size(), 1u);
}

TEST(rich_presence_update, LockLeftByAnExceptionIsPoisoned) {
  DiscordRPC state(RichPresenceClient("1"));
  try {
    app::DiscordRPCLock lock(state);
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(app::update_rich_presence(state, "a", "b", "c").error(), "poisoned lock: another task failed inside");
}

// A Discord that answers the handshake and then stops reading until `release` is set
// (or two minutes have gone), so the client's writes fill the pipe and then wait on it.
// Afterwards it reads what it is sent until the client closes, keeping each frame.
std::function<void(Peer)> stops_reading(std::shared_future<void> release, std::vector<Frame>* frames = nullptr) {
  return ready_then([release, frames](Peer c) {
    release.wait_for(std::chrono::seconds(120));
    if (!frames) return;
    while (auto f = read_frame(c)) frames->push_back(*f);
  });
}

TEST(rich_presence_update, DiscordThatStopsReadingIsLetGo) {
  TempRuntimeDir env;
  std::promise<void> release;
  FakeDiscord discord(env, 0, stops_reading(release.get_future().share()));
  DiscordRPC state(app::connect_rich_presence());
  ASSERT_TRUE(state.client);

  // Far more updates than the pipe holds: each is answered, none waits for good.
  struct Tally {
    int sent = 0;
    std::vector<std::string> failures;
  };
  auto calls = std::async(std::launch::async, [&] {
    Tally t;
    for (int i = 0; i < 2000; ++i) {
      auto r = app::update_rich_presence(state, "Смотрит «Название» " + std::to_string(i), "Серия 3", "your_image_key");
      if (r) ++t.sent;
      else t.failures.push_back(r.error());
    }
    return t;
  });
  const bool ended = calls.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
  release.set_value();  // frees a write that still waits, should one
  ASSERT_TRUE(ended) << "updates stopped being answered";
  const Tally t = calls.get();
  std::printf("updates taken before Discord's pipe was full: %d of 2000\n", t.sent);
  EXPECT_GT(t.sent, 0);
  ASSERT_EQ(t.sent + t.failures.size(), 2000u);
  EXPECT_EQ(t.failures.front(), app::kNotReadingText);
  for (std::size_t i = 1; i < t.failures.size(); ++i)
    ASSERT_EQ(t.failures[i], "Discord RPC client is not initialized") << "call " << t.sent + i;
  EXPECT_FALSE(state.client) << "the state holds no client afterwards";
}

// The page's updates go through the dispatcher: none of them waits on Discord inside
// the call, and Discord gets them in the page's order.
TEST(rich_presence_update, DispatchedUpdatesNeverWaitInTheCallAndKeepTheirOrder) {
  TempRuntimeDir env;
  app::test::TempDataHome home;
  std::promise<void> release;
  std::vector<Frame> frames;
  FakeDiscord discord(env, 0, stops_reading(release.get_future().share(), &frames));
  auto state = std::make_shared<DiscordRPC>(app::connect_rich_presence());
  ASSERT_TRUE(state->client);
  home.app().manage(state);

  constexpr int kCalls = 400;  // more than the pipe holds while Discord does not read
  std::vector<std::shared_ptr<app::test::CaptureSink>> sinks;
  std::vector<shell::Resolver> resolvers;
  for (int i = 0; i < kCalls; ++i) {
    sinks.push_back(std::make_shared<app::test::CaptureSink>());
    shell::Invoke call;
    call.cmd = "update_rich_presence";
    call.args = {{"details", std::to_string(i)}, {"stateText", "s"}, {"largeImage", "your_image_key"}};
    call.resolver = shell::Resolver(sinks.back());
    resolvers.push_back(call.resolver);
    ASSERT_TRUE(app::invoke_handler(home.app(), call));
  }
  // The pipe is full and Discord reads nothing yet, so the last update cannot have been
  // written: had the call written inline, it would have waited here.
  EXPECT_FALSE(resolvers.back().answered());
  release.set_value();
  for (int i = 0; i < kCalls; ++i) {
    auto a = sinks[i]->wait();
    ASSERT_TRUE(a) << "call " << i << " was never answered";
    ASSERT_EQ(a->kind, app::test::Answer::json) << "call " << i << ": " << a->text;
  }
  state->client.reset();
  discord.join();
  ASSERT_EQ(frames.size(), std::size_t{kCalls});
  for (int i = 0; i < kCalls; ++i)
    ASSERT_EQ(shell::ordered_json::parse(frames[i].payload)["args"]["activity"]["details"], std::to_string(i));
}

}  // namespace
