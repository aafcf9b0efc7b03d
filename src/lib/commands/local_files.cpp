#include "local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "blocking_job.h"
#include "confine.h"
#include "file_ops.h"
#include "io_text.h"

namespace app {

LocalFile::LocalFile(LocalFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), size(other.size), bytes(std::move(other.bytes)) {}

LocalFile::~LocalFile() {
  if (fd >= 0) ::close(fd);
}

shell::Result<LocalFile> read_file_job(const std::filesystem::path& data_dir, const std::string& path) {
  if (!lies_inside(data_dir, path)) return shell::fail(std::string(kOutsideDataDir));
  LocalFile file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return shell::fail(io_error_text(errno));
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return shell::fail(io_error_text(errno));
  // Reading a folder fails with this; opening one does not.
  if (S_ISDIR(st.st_mode)) return shell::fail(io_error_text(EISDIR));
  if (S_ISREG(st.st_mode)) {
    file.size = static_cast<std::size_t>(st.st_size);
    return file;
  }
  ::close(std::exchange(file.fd, -1));
  auto bytes = read_whole_file_bytes(path);
  if (!bytes) return shell::fail(std::move(bytes.error()));
  file.bytes = std::move(*bytes);
  return file;
}

void delete_files_job(const std::filesystem::path& data_dir, const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    std::filesystem::path path(p);
    // Both the entry itself and what it leads to must be ours: the entry is what
    // gets unlinked, the target is what the metadata check looks at.
    if (!lies_inside(data_dir, path) || !lies_inside(data_dir, path.parent_path())) continue;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlink(path.c_str());
  }
}

void read_local_file(shell::Result<std::filesystem::path> data_dir, std::string path, shell::Resolver resolver) {
  if (!data_dir) return resolver.reject("Не удалось получить путь к AppData");
  run_blocking_job(
      std::move(resolver), [dir = std::move(*data_dir), path = std::move(path)] { return read_file_job(dir, path); },
      [](const shell::Resolver& r, shell::Result<LocalFile> file) {
        if (!file) return r.reject(std::move(file.error()));
        if (file->fd < 0) return r.resolve_bytes(std::move(file->bytes));
        r.resolve_file(std::exchange(file->fd, -1), file->size);
      });
}

void delete_files_async(shell::Result<std::filesystem::path> data_dir, std::vector<std::string> paths,
                        shell::Resolver resolver) {
  // Without a data directory nothing can be confirmed ours, so nothing is deleted.
  if (!data_dir) return resolver.resolve(nullptr);
  run_blocking_job(
      std::move(resolver),
      [dir = std::move(*data_dir), paths = std::move(paths)] {
        delete_files_job(dir, paths);
        return 0;
      },
      [](const shell::Resolver& r, int) { r.resolve(nullptr); });
}

}  // namespace app
