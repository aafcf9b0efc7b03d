#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/os_error.h"
#include "core/rpc_pipe.h"

namespace app {
namespace {

int connect_socket(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof(addr.sun_path)) return -1;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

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

RpcPipe RpcPipe::open_first() {
  for (const auto& path : rpc_socket_candidates())
    if (const int fd = connect_socket(path); fd >= 0) return RpcPipe(fd);
  return {};
}

void RpcPipe::close() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

shell::Result<> RpcPipe::write_all(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      close();
      return shell::fail(std::string(kNotReadingText));
    }
    pollfd pfd{fd, POLLOUT, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return shell::fail(shell::os_error_text(errno));
    if (ready <= 0) continue;  // the deadline check above ends the loop
    // MSG_NOSIGNAL: a Discord that went away must give EPIPE, not kill the process.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return shell::fail(shell::os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

shell::Result<> RpcPipe::read_exact(std::string& out, std::size_t n, std::chrono::steady_clock::time_point deadline) {
  const int fd = static_cast<int>(handle_);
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

std::int64_t current_process_id() { return ::getpid(); }

}  // namespace app
