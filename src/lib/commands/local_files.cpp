#include "local_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "blocking_job.h"
#include "files/confine.h"
#include "core/path_text.h"
#include "core/text.h"
#include "files/file_ops.h"
#include "files/io_text.h"
#include "texts.h"

namespace app {

LocalFile::LocalFile(LocalFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), size(other.size), bytes(std::move(other.bytes)) {}

LocalFile::~LocalFile() {
  if (fd >= 0) ::close(fd);
}

shell::Result<LocalFile> read_file_job(const std::filesystem::path& data_dir, const std::string& path) {
  const auto rel = relative_below(data_dir, shell::path_from_utf8(path));
  if (!rel) return shell::fail(std::string(kOutsideDataDir));
  UniqueFd base(open_data_dir(data_dir, false));
  if (!base) return shell::fail(io_error_text(-base.get()));
  LocalFile file;
  file.fd = open_beneath(base.get(), *rel, O_RDONLY);
  if (file.fd == -EXDEV) return shell::fail(std::string(kOutsideDataDir));
  if (file.fd < 0) return shell::fail(io_error_text(-std::exchange(file.fd, -1)));
  FileInfo info;
  if (const int err = file_info(file.fd, info)) return shell::fail(io_error_text(err));
  // Reading a folder fails with this; opening one does not.
  if (info.folder) return shell::fail(io_error_text(kErrorIsFolder));
  if (info.regular) {
    file.size = static_cast<std::size_t>(info.size);
    return file;
  }
  auto bytes = read_whole_fd_bytes(file.fd);
  ::close(std::exchange(file.fd, -1));
  if (!bytes) return shell::fail(std::move(bytes.error()));
  file.bytes = std::move(*bytes);
  return file;
}

void delete_files_job(const std::filesystem::path& data_dir, const std::vector<std::string>& paths) {
  UniqueFd base(open_data_dir(data_dir, false));
  if (!base) return;
  for (const auto& p : paths) {
    const auto rel = relative_below(data_dir, shell::path_from_utf8(p));
    if (!rel) continue;
    // What the entry leads to must be ours and a file (the metadata check), and the
    // entry itself is unlinked from a folder reached below the data folder.
    UniqueFd target(open_beneath(base.get(), *rel, O_PATH));
    FileInfo info;
    if (!target || file_info(target.get(), info) != 0 || !info.regular) continue;
    UniqueFd parent(open_beneath(base.get(), rel->parent_path(), O_PATH | O_DIRECTORY));
    if (!parent) continue;
    remove_entry(parent.get(), rel->filename());
  }
}

shell::Result<std::vector<std::string>> list_files_job(const std::filesystem::path& data_dir,
                                                       const std::string& relative_path) {
  if (!is_contained_relative(relative_path)) return shell::fail(std::string(kOutsideDataDir));
  UniqueFd base(open_data_dir(data_dir, false));
  auto missing = [](int fd) { return fd == -ENOENT || fd == -kErrorPathMissing; };
  if (missing(base.get())) return std::vector<std::string>{};
  if (!base) return shell::fail(io_error_text(-base.get()));
  const int fd = open_beneath(base.get(), shell::path_from_utf8(relative_path), O_RDONLY | O_DIRECTORY);
  if (fd == -EXDEV) return shell::fail(std::string(kOutsideDataDir));
  if (missing(fd)) return std::vector<std::string>{};
  if (fd < 0) return shell::fail(io_error_text(-fd));
  UniqueFd dir(fd);
  return regular_file_names(dir.get());
}

void read_local_file(shell::Result<std::filesystem::path> data_dir, std::string path, shell::Resolver resolver) {
  if (!data_dir) return resolver.reject(kNoAppDataText);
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

void list_download_files(shell::Result<std::filesystem::path> data_dir, std::string relative_path,
                         shell::Resolver resolver) {
  if (!data_dir) return resolver.reject(kNoAppDataText);
  run_blocking_job(
      std::move(resolver),
      [dir = std::move(*data_dir), rel = std::move(relative_path)] { return list_files_job(dir, rel); },
      [](const shell::Resolver& r, shell::Result<std::vector<std::string>> names) {
        if (!names) return r.reject(std::move(names.error()));
        r.resolve(shell::json(std::move(*names)));
      });
}

}  // namespace app
