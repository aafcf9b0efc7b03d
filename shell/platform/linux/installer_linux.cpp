#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/os_error.h"
#include "plugins/updater/installer.h"

extern char** environ;

namespace shell::updater {
namespace {

Result<> install_failed(const std::string& what, int code) {
  return fail("failed to install the update: " + what + ": " + os_error_text(code));
}

std::filesystem::path g_relaunch;

void relaunch() {
  if (g_relaunch.empty()) return;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const std::string exe = g_relaunch.string();
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid = 0;
  posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
}

// The temporary beside target that a package is written to before the rename.
std::string temp_beside(const std::filesystem::path& dir, const std::string& name) {
  return (dir / ("." + name + ".update-XXXXXX")).string();
}

std::filesystem::path running_executable(std::error_code& ec) {
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace

Result<> replace_executable(std::span<const std::uint8_t> package, const std::filesystem::path& target) {
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) return install_failed(target.string(), errno);
  std::string temp = temp_beside(target.parent_path(), target.filename().string());
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return install_failed(target.parent_path().string(), errno);
  auto abandon = [&](const std::string& what, int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return install_failed(what, code);
  };
  for (std::size_t done = 0; done < package.size();) {
    const ssize_t n = ::write(fd, package.data() + done, package.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(temp, errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) return abandon(temp, errno);
  if (::fsync(fd) != 0) return abandon(temp, errno);
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return install_failed(temp, code);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return install_failed(target.string(), code);
  }
  // The rename itself must survive a crash right after the update.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void relaunch_at_exit(std::filesystem::path exe) {
  static std::once_flag once;
  g_relaunch = std::move(exe);
  std::call_once(once, [] { std::atexit(relaunch); });
}

Result<> folder_takes_files(const std::filesystem::path& dir) {
  // Access bits say too little (read-only mounts, ACLs): try what the install does.
  std::string temp = temp_beside(dir, "morvale");
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return install_failed(dir.string(), errno);
  ::close(fd);
  ::unlink(temp.c_str());
  return {};
}

Result<> running_is_replaceable() {
  std::error_code ec;
  const auto exe = running_executable(ec);
  if (ec) return install_failed("/proc/self/exe", ec.value());
  return folder_takes_files(exe.parent_path());
}

Result<> install_over_running(std::span<const std::uint8_t> package) {
  std::error_code ec;
  const auto exe = running_executable(ec);
  if (ec) return install_failed("/proc/self/exe", ec.value());
  if (auto r = replace_executable(package, exe); !r) return r;
  relaunch_at_exit(exe);
  return {};
}

}  // namespace shell::updater
