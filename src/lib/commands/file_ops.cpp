#include "file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "io_text.h"

namespace app {

void (*g_before_replace_hook)() = nullptr;

namespace {

// Closes a descriptor on scope exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rng() % 1000000);
}

}  // namespace

int create_dir_all(const std::filesystem::path& dir) {
  if (dir.empty()) return 0;
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  int err = errno;
  struct stat st;
  if (err == ENOENT && dir.has_relative_path() && dir.parent_path() != dir) {
    if (int perr = create_dir_all(dir.parent_path())) return perr;
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    err = errno;
  }
  // Another caller may have made it meanwhile; only a folder counts.
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return err;
}

namespace {

template <class Buffer>
shell::Result<Buffer> read_into(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return shell::fail(io_error_text(errno));
  Buffer data;
  std::size_t size = 0;
  struct stat st;
  // Regular files: one allocation, grown only if the file grew meanwhile.
  std::size_t chunk = 64 * 1024;
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    chunk = static_cast<std::size_t>(st.st_size) + 1;
  for (;;) {
    if (data.size() - size < chunk / 2 + 1) data.resize(size + chunk);
    ssize_t n = ::read(f.fd, data.data() + size, data.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return shell::fail(io_error_text(errno));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    chunk = 64 * 1024;
  }
  data.resize(size);
  return data;
}

}  // namespace

shell::Result<std::string> read_whole_file(const std::filesystem::path& path) {
  return read_into<std::string>(path);
}

shell::Result<std::vector<std::uint8_t>> read_whole_file_bytes(const std::filesystem::path& path) {
  return read_into<std::vector<std::uint8_t>>(path);
}

shell::Result<> write_all(int fd, std::span<const char> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return shell::fail(io_error_text(errno));
    }
    if (n == 0) return shell::fail(std::string(kWriteZero));
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

shell::Result<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target) {
  const auto dir = target.parent_path();
  const auto name = target.filename().string();
  for (int attempt = 0;; ++attempt) {
    auto temp = dir / ("." + name + "." + temp_suffix() + ".tmp");
    // 0666 so the umask decides, as for a file opened in place.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return ReplacementFile(target, std::move(temp), fd);
    if (errno != EEXIST || attempt >= 8) return shell::fail(io_error_text(errno));
  }
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_),
      committed_(other.committed_) {
  other.fd_ = -1;
  other.committed_ = true;  // the moved-from object owns nothing on disk
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

shell::Result<> ReplacementFile::sync() {
  if (::fdatasync(fd_) != 0) return shell::fail(io_error_text(errno));
  return {};
}

shell::Result<> ReplacementFile::commit() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return shell::fail(io_error_text(errno));
  if (g_before_replace_hook) g_before_replace_hook();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return shell::fail(io_error_text(errno));
  committed_ = true;
  return {};
}

}  // namespace app
