// One instance per user session: an flock'ed file marks the running instance, which
// listens on a Unix socket beside it. Both live in $XDG_RUNTIME_DIR. The listener is
// served from the GLib main loop; later launches block until their record is handled.
// A launch that finds the lock held but gets no answer waits (watching the folder)
// until it can take the lock or a new holder answers: it never runs without the lock.
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <list>
#include <utility>
#include <optional>
#include <vector>

#include "plugins/single_instance/instance_claim.h"

namespace shell::single_instance {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// $XDG_RUNTIME_DIR, or a private folder under /tmp when the session has none.
std::optional<std::string> runtime_dir(const std::string& identifier) {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return std::string(x);
  const std::string dir = "/tmp/" + identifier + "-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st{};
  // Someone else's folder, or one others can write to, is not ours to trust.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
    return std::nullopt;
  return dir;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, path.size());
  return addr;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

enum class Handed { taken, refused, no_answer };

// The later launch's side: taken once the running instance has answered 1, refused
// when it answered anything else. Like a synchronous window message there is no time
// limit; a crashed or exiting instance closes the connection, which ends the wait.
Handed hand_over(const sockaddr_un& addr, const std::string& text) {
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Handed::no_answer;
  int rc;
  do rc = connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  // The arguments may carry sign-in tokens: only a listener of our own user gets them.
  if (rc != 0 || !peer_is_us(fd.get())) return Handed::no_answer;
  if (!send_all(fd.get(), frame(kHandoverKind, text))) return Handed::no_answer;
  std::uint32_t answer = 0;
  std::size_t got = 0;
  while (got < sizeof answer) {
    const ssize_t n = ::recv(fd.get(), reinterpret_cast<char*>(&answer) + got, sizeof answer - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Handed::no_answer;
    got += static_cast<std::size_t>(n);
  }
  return answer == 1 ? Handed::taken : Handed::refused;
}

void answer(int fd, std::uint32_t value) {
  send_all(fd, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

class LinuxInstance final : public InstanceGuard {
 public:
  LinuxInstance(Fd lock, Fd listener, std::string socket_path, Receiver receive)
      : lock_(std::move(lock)), listener_(std::move(listener)), path_(std::move(socket_path)),
        receive_(std::move(receive)) {
    source_ = g_unix_fd_add(listener_.get(), G_IO_IN, on_accept, this);
  }

  ~LinuxInstance() override { stop_serving(); }

  void stop_serving() override {
    for (auto& c : conns_)
      if (c.source) g_source_remove(c.source);
    conns_.clear();
    if (source_) g_source_remove(source_);
    source_ = 0;
    if (!listener_) return;
    listener_.reset();
    ::unlink(path_.c_str());  // still ours: we hold the lock until lock_ closes
  }

 private:
  struct Conn {
    LinuxInstance* owner;
    Fd fd;
    guint source = 0;
    std::vector<std::uint8_t> buf{};
  };

  static gboolean on_accept(gint, GIOCondition, gpointer user) {
    auto* self = static_cast<LinuxInstance*>(user);
    for (;;) {
      Fd fd(accept4(self->listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) break;  // EAGAIN: nothing more waiting
      if (!peer_is_us(fd.get())) continue;
      auto& c = self->conns_.emplace_back(Conn{self, std::move(fd)});
      c.source = g_unix_fd_add(c.fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, &c);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_readable(gint, GIOCondition, gpointer user) {
    auto* c = static_cast<Conn*>(user);
    const bool keep = c->owner->read_some(*c);
    if (keep) return G_SOURCE_CONTINUE;
    c->source = 0;  // GLib removes it as we return
    c->owner->drop(c);
    return G_SOURCE_REMOVE;
  }

  // False when the connection is done (answered, closed early or malformed).
  bool read_some(Conn& c) {
    std::uint8_t chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) return false;
      c.buf.insert(c.buf.end(), chunk, chunk + n);
      if (c.buf.size() < kFrameHeader) continue;
      const FrameHeader h = read_header(std::span<const std::uint8_t, kFrameHeader>(c.buf.data(), kFrameHeader));
      // Refused out loud, so that the launch ends instead of trying again.
      if (h.length > kMaxRecord) return answer(c.fd.get(), 0), false;
      if (c.buf.size() < kFrameHeader + h.length) continue;
      if (auto record = read_handover(h.kind, std::span(c.buf).subspan(kFrameHeader, h.length)))
        receive_(std::move(*record));
      answer(c.fd.get(), 1);
      return false;
    }
  }

  void drop(Conn* c) {
    conns_.remove_if([c](const Conn& x) { return &x == c; });
  }

  Fd lock_;
  Fd listener_;
  std::string path_;
  Receiver receive_;
  guint source_ = 0;
  std::list<Conn> conns_;
};

// Binds the socket of the instance that holds the lock. It is made under another name
// and renamed once it listens, so a launch woken by the name never finds it deaf. A
// file left by an instance that ended without cleaning up is replaced.
Fd listen_at(const std::string& path) {
  const std::string fresh = path + ".new";  // only the lock holder uses this name
  const auto addr = socket_address(fresh);
  if (!addr) return {};
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  ::unlink(fresh.c_str());
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return {};
  if (chmod(fresh.c_str(), 0600) != 0 || listen(fd.get(), 16) != 0 || rename(fresh.c_str(), path.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return {};
  }
  return fd;
}

// Wakes when the folder changes in a way that may end our wait: a lock holder closed
// the lock file (its process ended, or it let go), or a new instance put its socket
// in place. A change missed between the watch and the wait is caught by the wait's
// limit, after which the caller simply tries again.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& dir) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_) inotify_add_watch(fd_.get(), dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE);
  }
  void wait() {
    pollfd p{fd_.get(), POLLIN, 0};
    if (fd_ && poll(&p, 1, 500) > 0) {
      char buf[4096];
      while (::read(fd_.get(), buf, sizeof buf) > 0) {
      }
    } else if (!fd_) {
      poll(nullptr, 0, 100);
    }
  }

 private:
  Fd fd_;
};

}  // namespace

std::string working_folder() {
  std::string buf(4096, '\0');
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  buf.resize(buf.find('\0'));
  return valid_utf8(buf) ? buf : std::string();
}

Claim claim_instance(const std::string& identifier, const std::string& text, Receiver receive) {
  const auto dir = runtime_dir(identifier);
  if (!dir) return {};
  const std::string lock_path = *dir + "/" + identifier + "-sim.lock";
  const std::string socket_path = *dir + "/" + identifier + "-sic.sock";
  const auto addr = socket_address(socket_path);
  if (!addr) return {};

  Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return {};
  FolderWatch watch(*dir);
  for (;;) {
    if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return {};
    // A record the running instance would refuse is not sent at all.
    if (text.size() > kMaxRecord) return {Outcome::refused, nullptr, too_long_text(text.size())};
    switch (hand_over(*addr, text)) {
      case Handed::taken: return {Outcome::handed_over, nullptr};
      case Handed::refused: return {Outcome::refused, nullptr, "the running instance refused this launch's command line"};
      case Handed::no_answer: break;
    }
    // The holder does not answer: it is closing, or its socket is gone. Wait for the
    // lock or for the next holder.
    watch.wait();
  }
  Fd listener = listen_at(socket_path);
  if (!listener) return {};
  return {Outcome::first, std::make_unique<LinuxInstance>(std::move(lock), std::move(listener), socket_path,
                                                           std::move(receive))};
}

}  // namespace shell::single_instance
