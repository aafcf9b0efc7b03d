/*
 * Writes files so a reader never sees half of one, and clears away temporaries left by writers
 * that died. ReplacementFile opens a freshly named temporary beside its target through its own
 * copy of the folder descriptor, write_all streams data into it, and commit() closes and renames
 * it over the target; a ReplacementFile dropped before commit() deletes its temporary. The
 * temporary's name carries the writer's pid, which is_stale_temporary parses back, so
 * sweep_stale_temporaries deletes a temporary only when no process of that number exists any more.
 * create_dir_all and the whole-descriptor readers are separate helpers that report failures as
 * errno or its text.
 */
#include "file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <random>
#include <signal.h>
#include <string_view>
#include <vector>

#include "io_text.h"

namespace app {

// Null unless set; commit() calls it after closing the temporary and before the rename.
void (*g_before_replace_hook)() = nullptr;

namespace {
// How deep below the data folder the start-up sweep looks (cache/<sub>/..., frags/...).
constexpr int kSweepDepth = 8;
}  // namespace

namespace {

// The pid and the process-wide counter keep names apart across threads and calls; the random part
// lowers the chance of meeting a file left by an earlier process that had the same pid. A name can
// still collide, which is why create() retries on EEXIST.
std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rng() % 1000000);
}

}  // namespace

// Tries mkdir first and recurses only on ENOENT. For "a/b/c" where only "a" exists: mkdir "a/b/c"
// gives ENOENT, create_dir_all("a/b") makes "a/b", then the second mkdir makes "a/b/c". "/" has no
// relative path, so the recursion stops there.
int create_dir_all(const std::filesystem::path& dir) {
  // Ends the recursion for a relative path: "x" has an empty parent.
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
  // For example EEXIST when a file rather than a folder has the name.
  return err;
}

namespace {

template <class Buffer>
shell::Result<Buffer> read_into(int fd) {
  Buffer data;
  std::size_t size = 0;
  struct stat st;
  // Regular files: one allocation, grown only if the file grew meanwhile.
  std::size_t chunk = 64 * 1024;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    chunk = static_cast<std::size_t>(st.st_size) + 1;
  for (;;) {
    // The buffer grows by one chunk whenever less than half a chunk plus one byte is free, so no
    // read is issued with a tiny space.
    if (data.size() - size < chunk / 2 + 1) data.resize(size + chunk);
    ssize_t n = ::read(fd, data.data() + size, data.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return shell::fail(io_error_text(errno));
    }
    // A read of 0 bytes is end of input.
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    // Only the first growth follows the file's size; later ones are a fixed 64 KiB.
    chunk = 64 * 1024;
  }
  // Cuts the buffer down to the bytes actually read.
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
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return shell::fail(io_error_text(errno));
    }
    // A write that accepts nothing would otherwise loop forever.
    if (n == 0) return shell::fail(std::string(kWriteZero));
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// The folder descriptor is duplicated, so the object owns its own copy and the caller keeps
// theirs. O_EXCL never reuses an existing file and O_NOFOLLOW refuses a link. EEXIST leads to a
// new name, for at most nine attempts; any other error stops at once.
shell::Result<ReplacementFile> ReplacementFile::create(int dir_fd, const std::string& name) {
  const int dir = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return shell::fail(io_error_text(errno));
  for (int attempt = 0;; ++attempt) {
    std::string temp = "." + name + "." + temp_suffix() + ".tmp";
    // 0666 so the umask decides, as for a file opened in place.
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return ReplacementFile(dir, name, std::move(temp), fd);
    if (errno != EEXIST || attempt >= 8) {
      // Saved before close(), which may overwrite errno.
      const int err = errno;
      ::close(dir);
      return shell::fail(io_error_text(err));
    }
  }
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : dir_(other.dir_), target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_),
      committed_(other.committed_) {
  other.dir_ = -1;
  other.fd_ = -1;
  other.committed_ = true;  // the moved-from object owns nothing on disk
}

// The temporary is unlinked before dir_ is closed, because unlinkat needs the folder descriptor.
ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlinkat(dir_, temp_.c_str(), 0);
  if (dir_ >= 0) ::close(dir_);
}

// Must come before commit(), which closes fd_.
shell::Result<> ReplacementFile::sync() {
  if (::fdatasync(fd_) != 0) return shell::fail(io_error_text(errno));
  return {};
}

shell::Result<> ReplacementFile::commit() {
  // fd_ is cleared first, so the destructor never closes the descriptor a second time, even when
  // close fails.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return shell::fail(io_error_text(errno));
  if (g_before_replace_hook) g_before_replace_hook();
  // Renames the entry itself: a link of that name is replaced, never followed.
  if (::renameat(dir_, temp_.c_str(), dir_, target_.c_str()) != 0) return shell::fail(io_error_text(errno));
  committed_ = true;
  return {};
}

bool is_stale_temporary(const std::string& name) {
  // ".<name>.<pid>-<n>-<random>.tmp"
  if (name.size() < 10 || name[0] != '.' || !name.ends_with(".tmp")) return false;
  // Example ".state.json.4321-7-123456.tmp": the last dot leaves suffix "4321-7-123456", split at
  // the first and last '-' into three digit groups with pid 4321.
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
  // Our own temporaries may still be in progress.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid()) return false;
  // Gone is gone; a live process of that number might be the writer, so it stays.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

namespace {

// fdopendir takes over the descriptor it is given and closedir closes it, hence the duplicate: dir
// stays open for unlinkat and openat. Names are gathered first and acted on after the listing
// closes. Links are skipped: their d_type, or fstatat without following them, is neither folder
// nor regular file.
std::size_t sweep_folder(int dir, int depth) {
  std::size_t removed = 0;
  const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return 0;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return 0;
  }
  std::vector<std::string> stale, folders;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    // depth equals kSweepDepth only at the top, so only the data folder's own "webview" is
    // skipped.
    if (type == DT_DIR && depth > 0 && !(depth == kSweepDepth && name == "webview")) folders.push_back(name);
    else if (type == DT_REG && is_stale_temporary(name)) stale.push_back(name);
  }
  ::closedir(d);
  for (const auto& name : stale)
    if (::unlinkat(dir, name.c_str(), 0) == 0) ++removed;
  for (const auto& name : folders) {
    // O_NOFOLLOW refuses a folder that was swapped for a link after the listing.
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    removed += sweep_folder(sub, depth - 1);
    ::close(sub);
  }
  return removed;
}

}  // namespace

std::size_t sweep_stale_temporaries(const std::filesystem::path& data_dir) {
  // The data folder itself is opened by path and may be a link; only the entries below it are
  // checked for links.
  const int dir = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const std::size_t removed = sweep_folder(dir, kSweepDepth);
  ::close(dir);
  return removed;
}

}  // namespace app
