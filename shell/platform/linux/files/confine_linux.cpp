#include "files/confine.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "files/file_ops.h"

namespace app {

int open_data_dir(const std::filesystem::path& dir, bool create) {
  if (create)
    if (const int err = create_dir_all(dir)) return -err;
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

namespace {

std::atomic<bool> g_no_openat2{false};

// Component by component, links refused: for kernels without openat2.
int open_no_links(int base, const std::filesystem::path& rel, int flags, mode_t mode) {
  UniqueFd owned;
  int cur = base;
  std::filesystem::path parts;
  for (const auto& part : rel)
    if (!part.empty() && part != ".") parts /= part;
  if (parts.empty()) {
    const int fd = ::openat(base, ".", flags | O_CLOEXEC, mode);
    return fd >= 0 ? fd : -errno;
  }
  auto last = std::prev(parts.end());
  for (auto it = parts.begin(); it != parts.end(); ++it) {
    if (*it == "..") return -EXDEV;
    const bool final = it == last;
    const int fd = final ? ::openat(cur, it->c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                         : ::openat(cur, it->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      struct stat st;
      if ((err == ELOOP || err == ENOTDIR) && ::fstatat(cur, it->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        return -EXDEV;
      return -err;
    }
    if (final) {
      struct stat st;
      if ((flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
        ::close(fd);
        return -EXDEV;
      }
      return fd;
    }
    owned = UniqueFd(fd);
    cur = fd;
  }
  return -ENOENT;
}

}  // namespace

int open_beneath(int base, const std::filesystem::path& rel, int flags, mode_t mode) {
  const std::string text = rel.empty() ? std::string(".") : rel.string();
  if (!g_no_openat2) {
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      const long fd = ::syscall(SYS_openat2, base, text.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno != ENOSYS) return -errno;
      g_no_openat2 = true;
      break;
    }
  }
  return open_no_links(base, rel, flags, mode);
}

int make_dirs_beneath(int base, const std::filesystem::path& rel) {
  UniqueFd cur(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!cur) return -errno;
  std::filesystem::path walked;
  for (const auto& part : rel) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return -EXDEV;
    walked /= part;
    // Made inside the folder already reached, so a link in the way is never followed
    // by the creation itself; opening it afterwards resolves it below base.
    const bool made = ::mkdirat(cur.get(), part.c_str(), 0777) == 0;
    const int mkdir_err = made ? 0 : errno;
    const int next = open_beneath(base, walked, O_PATH | O_DIRECTORY);
    if (next < 0) return next == -ENOTDIR && mkdir_err == EEXIST ? -EEXIST : next;
    cur = UniqueFd(next);
  }
  return cur.release();
}

}  // namespace app
