#include "file_ops.h"

// The file layer's parts that are the same on every platform; the rest is
// file_ops_linux.cpp or file_ops_windows.cpp.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "core/rpc_pipe.h"
#include "io_text.h"

namespace app {

void (*g_before_replace_hook)() = nullptr;

std::string temporary_name(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return "." + target + "." + std::to_string(current_process_id()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(rng() % 1000000) + ".tmp";
}

namespace {

// At most 1 GiB a call: the Windows C runtime counts in unsigned int.
unsigned io_count(std::size_t n) { return static_cast<unsigned>(std::min<std::size_t>(n, std::size_t{1} << 30)); }

template <class Buffer>
shell::Result<Buffer> read_into(int fd) {
  Buffer data;
  std::size_t size = 0;
  // Regular files: one allocation, grown only if the file grew meanwhile.
  std::size_t chunk = 64 * 1024;
  if (FileInfo info; file_info(fd, info) == 0 && info.regular && info.size > 0)
    chunk = static_cast<std::size_t>(info.size) + 1;
  for (;;) {
    if (data.size() - size < chunk / 2 + 1) data.resize(size + chunk);
    const auto n = ::read(fd, data.data() + size, io_count(data.size() - size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return shell::fail(io_error_text(last_io_error()));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    chunk = 64 * 1024;
  }
  data.resize(size);
  return data;
}

}  // namespace

shell::Result<std::string> read_whole_fd(int fd) { return read_into<std::string>(fd); }

shell::Result<std::vector<std::uint8_t>> read_whole_fd_bytes(int fd) {
  return read_into<std::vector<std::uint8_t>>(fd);
}

shell::Result<> write_all(int fd, std::span<const char> data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), io_count(data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return shell::fail(io_error_text(last_io_error()));
    }
    if (n == 0) return shell::fail(std::string(kWriteZero));
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : dir_(other.dir_), target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_),
      committed_(other.committed_) {
  other.dir_ = -1;
  other.fd_ = -1;
  other.committed_ = true;  // the moved-from object owns nothing on disk
}

bool is_stale_temporary(const std::string& name) {
  // ".<name>.<pid>-<n>-<random>.tmp"
  if (name.size() < 10 || name[0] != '.' || !name.ends_with(".tmp")) return false;
  const std::string_view core(name.data(), name.size() - 4);
  const auto dot = core.rfind('.');
  if (dot == std::string_view::npos || dot < 2) return false;
  const std::string_view suffix = core.substr(dot + 1);
  const auto d1 = suffix.find('-'), d2 = suffix.rfind('-');
  if (d1 == std::string_view::npos || d1 == d2 || d1 == 0) return false;
  auto digits = [](std::string_view v) {
    if (v.empty() || v.size() > 20) return false;
    for (char c : v)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (!digits(suffix.substr(0, d1)) || !digits(suffix.substr(d1 + 1, d2 - d1 - 1)) || !digits(suffix.substr(d2 + 1)))
    return false;
  const long long pid = std::stoll(std::string(suffix.substr(0, d1)));
  if (pid <= 0 || pid > std::numeric_limits<std::int32_t>::max() || pid == current_process_id()) return false;
  // Gone is gone; a live process of that number might be the writer, so it stays.
  return process_gone(pid);
}

}  // namespace app
