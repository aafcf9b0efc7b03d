#include <unistd.h>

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
  // Up to the end, whatever the size was when the file was opened.
  for (;;) {
    if (done == bytes.size()) bytes.resize(done + 64 * 1024);
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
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
