// The rich-presence client over Windows named pipes, against a pipe server in this
// process standing in for Discord. It and rich_presence_test never run at once: both
// serve the discord-ipc names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json.h"
#include "overlapped_io.h"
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
    // A message pipe hands over a message in pieces, each but the last with ERROR_MORE_DATA.
    const BOOL ok = ReadFile(pipe, buf, static_cast<DWORD>(std::min(n, sizeof buf)), &got, nullptr);
    if ((!ok && GetLastError() != ERROR_MORE_DATA) || got == 0) return false;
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
  FakeDiscord(int n, std::function<void(HANDLE)> script, DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE) {
    const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(n);
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, mode | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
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

// A pipe server may write whole messages; the client reads them in pieces of its own
// size, each piece delivered.
TEST(RichPresenceWindows, an_answer_larger_than_a_read_arrives_whole_from_a_message_pipe) {
  const std::string big_ready =
      R"({"cmd":"DISPATCH","evt":"READY","data":{"padding":")" + std::string(10000, 'p') + R"("}})";
  std::optional<Frame> activity;
  FakeDiscord discord(
      2,
      [&](HANDLE p) {
        read_frame(p);
        send_bytes(p, app::encode_rpc_frame(app::RpcOpcode::frame, big_ready));
        activity = read_frame(p);
      },
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE);
  RichPresenceClient client("1");
  auto r = client.connect();
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(client.set_activity("a", "b", "c", "d"));
  discord.join();
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->opcode, 1u);
}

// How a read ends, as the system leaves it in the OVERLAPPED record. Windows ends a
// read of a longer message at once with ERROR_MORE_DATA when the message is already
// there; Wine always goes through ERROR_IO_PENDING, so the record is set up by hand.
TEST(RichPresenceWindows, a_read_that_ends_with_more_data_delivers_its_bytes) {
  constexpr DWORD kBufferOverflow = 0x80000005;  // STATUS_BUFFER_OVERFLOW
  constexpr DWORD kPipeBroken = 0xC000014B;      // STATUS_PIPE_BROKEN
  struct Case {
    const char* what;
    BOOL started;
    DWORD last_error;
    DWORD status;  // the record's final status
    DWORD moved;
    DWORD done, error;
  } cases[] = {
      {"more data, at once", FALSE, ERROR_MORE_DATA, kBufferOverflow, 8, 8, ERROR_SUCCESS},
      {"more data, later", FALSE, ERROR_IO_PENDING, kBufferOverflow, 8, 8, ERROR_SUCCESS},
      {"whole, at once", TRUE, ERROR_SUCCESS, 0, 5, 5, ERROR_SUCCESS},
      {"whole, later", FALSE, ERROR_IO_PENDING, 0, 5, 5, ERROR_SUCCESS},
      {"broken, at once", FALSE, ERROR_BROKEN_PIPE, kPipeBroken, 0, 0, ERROR_BROKEN_PIPE},
      {"broken, later", FALSE, ERROR_IO_PENDING, kPipeBroken, 0, 0, ERROR_BROKEN_PIPE},
  };
  for (const Case& c : cases) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    ov.Internal = c.status;
    ov.InternalHigh = c.moved;
    SetLastError(c.last_error);
    const auto io = shell::windows::finish_overlapped(event, ov, c.started, 1000);
    CloseHandle(event);
    EXPECT_EQ(io.done, c.done) << c.what;
    EXPECT_EQ(io.error, c.error) << c.what;
    EXPECT_FALSE(io.timed_out) << c.what;
  }
}

// Replaces this program's import of kernel32's CreateFileW while it lives, so a test
// sees what the client asks the system for.
class CreateFileSpy {
 public:
  CreateFileSpy() {
    entry_ = import_entry("CreateFileW");
    if (!entry_) return;
    DWORD old = 0;
    VirtualProtect(entry_, sizeof *entry_, PAGE_READWRITE, &old);
    original_ = reinterpret_cast<decltype(&CreateFileW)>(*entry_);
    *entry_ = reinterpret_cast<ULONG_PTR>(&spy);
    VirtualProtect(entry_, sizeof *entry_, old, &old);
  }
  ~CreateFileSpy() {
    if (!entry_) return;
    DWORD old = 0;
    VirtualProtect(entry_, sizeof *entry_, PAGE_READWRITE, &old);
    *entry_ = reinterpret_cast<ULONG_PTR>(original_);
    VirtualProtect(entry_, sizeof *entry_, old, &old);
  }
  bool installed() const { return entry_ != nullptr; }
  // The flags of each opening of a Discord pipe, in order.
  static std::vector<DWORD>& pipe_flags() {
    static std::vector<DWORD> f;
    return f;
  }

 private:
  static HANDLE WINAPI spy(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                           DWORD flags, HANDLE tmpl) {
    if (std::wstring_view(name).find(L"discord-ipc-") != std::wstring_view::npos) pipe_flags().push_back(flags);
    return original_(name, access, share, sa, disposition, flags, tmpl);
  }
  static ULONG_PTR* import_entry(const char* function) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
      if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0) continue;
      auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
          return reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
      }
    }
    return nullptr;
  }
  static inline decltype(&CreateFileW) original_ = nullptr;
  ULONG_PTR* entry_ = nullptr;
};

// Discord's end may learn who we are but never act as us. Wine's pipe server always
// impersonates itself, so there only the request can be checked, not its effect.
TEST(RichPresenceWindows, the_pipe_lets_the_server_identify_but_not_impersonate) {
  std::optional<DWORD> level;
  FakeDiscord discord(1, [&](HANDLE p) {
    read_frame(p);
    if (ImpersonateNamedPipeClient(p)) {
      HANDLE token = nullptr;
      if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        SECURITY_IMPERSONATION_LEVEL l{};
        DWORD size = 0;
        if (GetTokenInformation(token, TokenImpersonationLevel, &l, sizeof l, &size)) level = l;
        CloseHandle(token);
      }
      RevertToSelf();
    }
    send_bytes(p, app::encode_rpc_frame(app::RpcOpcode::frame, R"({"cmd":"DISPATCH","evt":"READY"})"));
    read_frame(p);  // until the client has read the answer
  });
  CreateFileSpy spy;
  ASSERT_TRUE(spy.installed());
  RichPresenceClient client("1");
  auto r = client.connect();
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(client.set_activity("a", "b", "c", "d"));
  discord.join();

  ASSERT_FALSE(CreateFileSpy::pipe_flags().empty());
  for (DWORD flags : CreateFileSpy::pipe_flags()) {
    EXPECT_TRUE(flags & SECURITY_SQOS_PRESENT) << std::hex << flags;
    EXPECT_EQ(flags & (3 << 16), static_cast<DWORD>(SECURITY_IDENTIFICATION)) << std::hex << flags;
  }
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) {
    ASSERT_TRUE(level);
    EXPECT_EQ(*level, static_cast<DWORD>(SecurityIdentification));
  }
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
