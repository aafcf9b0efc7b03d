// The file layer on Linux: descriptors relative to folders, so links and swapped
// folders are handled by the kernel (see confine_linux.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "files/file_ops.h"
#include "core/text.h"
#include "files/io_text.h"

namespace app {

namespace {
// How deep below the data folder the start-up sweep looks (cache/<sub>/..., frags/...).
constexpr int kSweepDepth = 8;
}  // namespace

const int kErrorIsFolder = EISDIR;
const int kErrorPathMissing = ENOENT;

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

int file_info(int fd, FileInfo& info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  info.folder = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

shell::Result<std::vector<std::string>> regular_file_names(int dir_fd) {
  const int listing = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return shell::fail(io_error_text(errno));
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    const int err = errno;
    ::close(listing);
    return shell::fail(io_error_text(err));
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    struct stat st;
    if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.push_back(shell::utf8_lossy(e->d_name));
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err) return shell::fail(io_error_text(err));
  return names;
}

int rename_entry(int dir_fd, const std::string& from, const std::string& to) {
  return ::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) == 0 ? 0 : errno;
}

int remove_entry(int dir_fd, const std::filesystem::path& name) {
  return ::unlinkat(dir_fd, name.c_str(), 0) == 0 ? 0 : errno;
}

int last_io_error() { return errno; }

bool process_gone(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

shell::Result<ReplacementFile> ReplacementFile::create(int dir_fd, const std::string& name) {
  const int dir = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return shell::fail(io_error_text(errno));
  for (int attempt = 0;; ++attempt) {
    std::string temp = temporary_name(name);
    // 0666 so the umask decides, as for a file opened in place.
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return ReplacementFile(dir, name, std::move(temp), fd);
    if (errno != EEXIST || attempt >= 8) {
      const int err = errno;
      ::close(dir);
      return shell::fail(io_error_text(err));
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlinkat(dir_, temp_.c_str(), 0);
  if (dir_ >= 0) ::close(dir_);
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
  // Renames the entry itself: a link of that name is replaced, never followed.
  if (::renameat(dir_, temp_.c_str(), dir_, target_.c_str()) != 0) return shell::fail(io_error_text(errno));
  committed_ = true;
  return {};
}

namespace {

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
    if (type == DT_DIR && depth > 0 && !(depth == kSweepDepth && name == "webview")) folders.push_back(name);
    else if (type == DT_REG && is_stale_temporary(name)) stale.push_back(name);
  }
  ::closedir(d);
  for (const auto& name : stale)
    if (::unlinkat(dir, name.c_str(), 0) == 0) ++removed;
  for (const auto& name : folders) {
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    removed += sweep_folder(sub, depth - 1);
    ::close(sub);
  }
  return removed;
}

}  // namespace

std::size_t sweep_stale_temporaries(const std::filesystem::path& data_dir) {
  const int dir = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const std::size_t removed = sweep_folder(dir, kSweepDepth);
  ::close(dir);
  return removed;
}

}  // namespace app
