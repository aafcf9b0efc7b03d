#include "local_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "blocking_job.h"
#include "confine.h"
#include "file_ops.h"

namespace app {

shell::Result<std::vector<std::uint8_t>> read_file_job(const std::filesystem::path& data_dir, const std::string& path) {
  if (!lies_inside(data_dir, path)) return shell::fail(std::string(kOutsideDataDir));
  return read_whole_file_bytes(path);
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
      [](const shell::Resolver& r, shell::Result<std::vector<std::uint8_t>> bytes) {
        if (bytes) r.resolve_bytes(std::move(*bytes));
        else r.reject(std::move(bytes.error()));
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
