#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "invoke.h"
#include "os_error.h"

namespace shell {

struct Resolver::Shared {
  std::shared_ptr<Sink> sink;
  std::atomic<bool> done{false};
  bool claim() { return sink && !done.exchange(true); }
};

Resolver::Resolver(std::shared_ptr<Sink> sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

void Resolver::resolve(const json& value) const {
  if (shared_ && shared_->claim()) shared_->sink->ok_json(value.dump());
}

void Resolver::resolve_bytes(std::vector<std::uint8_t> bytes) const {
  if (shared_ && shared_->claim()) shared_->sink->ok_bytes(std::move(bytes));
}

void Resolver::resolve_file(int fd, std::size_t size) const {
  if (shared_ && shared_->claim())
    shared_->sink->ok_file(fd, size);
  else
    ::close(fd);
}

void Resolver::Sink::ok_file(int fd, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::size_t done = 0;
  int error = 0;
  // From the start up to the end, whatever the size was when the file was opened.
  if (::lseek(fd, 0, SEEK_SET) < 0) error = errno;
  for (; !error;) {
    if (done == bytes.size()) bytes.resize(done + 64 * 1024);
    // At most 1 GiB a read: the Windows C runtime counts in unsigned int.
    const auto want = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30));
    const auto n = ::read(fd, bytes.data() + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (error) return err(os_error_text(error));
  bytes.resize(done);
  ok_bytes(std::move(bytes));
}

void Resolver::reject(std::string text) const {
  if (shared_ && shared_->claim()) shared_->sink->err(std::move(text));
}

bool Resolver::answered() const { return shared_ && shared_->done.load(); }

}  // namespace shell
