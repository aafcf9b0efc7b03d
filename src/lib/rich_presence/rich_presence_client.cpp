#include "rich_presence_client.h"

#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/build_settings.h"
#include "core/json.h"
#include "core/os_error.h"

namespace app {
namespace {

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

UniqueFd open_socket(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof(addr.sun_path)) return {};
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  int rc;
  do rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return {};
  return fd;
}

// Reads exactly n bytes, giving up at the deadline. Grows the buffer as data arrives,
// so a header claiming a huge payload costs only what the peer actually sends.
shell::Result<> read_exact(int fd, std::string& out, std::size_t n,
                           std::chrono::steady_clock::time_point deadline) {
  char chunk[4096];
  while (n > 0) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return shell::fail("no answer from Discord in time");
    pollfd pfd{fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return shell::fail(shell::os_error_text(errno));
    }
    if (ready == 0) continue;  // the deadline check above ends the loop
    ssize_t got = ::recv(fd, chunk, std::min(n, sizeof(chunk)), 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return shell::fail(shell::os_error_text(errno));
    }
    if (got == 0) return shell::fail("Discord closed the connection");
    out.append(chunk, static_cast<std::size_t>(got));
    n -= static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string encode_rpc_frame(RpcOpcode opcode, std::string_view payload) {
  std::string frame;
  frame.reserve(8 + payload.size());
  put_le32(frame, static_cast<std::uint32_t>(opcode));
  put_le32(frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

std::vector<std::filesystem::path> rpc_socket_candidates() {
  std::vector<std::filesystem::path> dirs;
  auto add = [&](std::filesystem::path dir) {
    for (const auto& d : dirs)
      if (d == dir) return;
    dirs.push_back(std::move(dir));
  };
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"})
    if (const char* v = std::getenv(var); v && *v) add(v);
  add("/tmp");

  std::vector<std::filesystem::path> out;
  for (const auto& dir : dirs)
    for (int i = 0; i < 10; ++i) out.push_back(dir / ("discord-ipc-" + std::to_string(i)));
  return out;
}

std::string random_uuid_v4() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;  // randombytes works even when init reports an error
  unsigned char b[16];
  randombytes_buf(b, sizeof(b));
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 0x0f]);
  }
  return s;
}

shell::Result<> RichPresenceClient::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a Discord that went away must give EPIPE, not kill the process.
    ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return shell::fail(shell::os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

shell::Result<> RichPresenceClient::connect(std::chrono::milliseconds answer_limit) {
  fd_.reset();
  for (const auto& path : rpc_socket_candidates()) {
    fd_ = open_socket(path);
    if (fd_) break;
  }
  if (!fd_) return shell::fail("no Discord socket found");

  auto result = [&]() -> shell::Result<> {
    shell::ordered_json hello = {{"v", 1}, {"client_id", application_id_}};
    if (auto w = write_all(encode_rpc_frame(RpcOpcode::handshake, hello.dump())); !w) return w;

    auto deadline = std::chrono::steady_clock::now() + answer_limit;
    std::string header;
    if (auto r = read_exact(fd_.get(), header, 8, deadline); !r) return r;
    auto length = get_le32(reinterpret_cast<const unsigned char*>(header.data()) + 4);
    std::string payload;
    if (auto r = read_exact(fd_.get(), payload, length, deadline); !r) return r;
    // The parser rejects ill-formed UTF-8 as well as anything that is not JSON.
    if (!shell::json::accept(payload)) return shell::fail("Discord's answer is not JSON");
    return {};
  }();
  if (!result) fd_.reset();
  return result;
}

shell::Result<> RichPresenceClient::set_activity(const std::string& details, const std::string& state,
                                                 const std::string& large_image, const std::string& large_text) {
  if (!fd_) return shell::fail("not connected to Discord");
  shell::ordered_json message = {
      {"cmd", "SET_ACTIVITY"},
      {"args",
       {{"pid", static_cast<long long>(::getpid())},
        {"activity",
         {{"details", details},
          {"state", state},
          {"assets", {{"large_image", large_image}, {"large_text", large_text}}}}}}},
      {"nonce", random_uuid_v4()},
  };
  std::string payload;
  try {
    payload = message.dump();
  } catch (const shell::json::type_error&) {
    // Texts are sent unchanged or not at all; never with replaced characters.
    return shell::fail("activity text is not valid UTF-8");
  }
  return write_all(encode_rpc_frame(RpcOpcode::frame, payload));
}

std::optional<RichPresenceClient> connect_rich_presence() {
  RichPresenceClient client{std::string(settings::kDiscordAppId)};
  if (!client.connect()) return std::nullopt;
  return client;
}

}  // namespace app
