#include "cache_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "files/confine.h"
#include "core/path_text.h"
#include "core/runtime.h"
#include "core/text.h"
#include "files/file_ops.h"
#include "files/io_text.h"
#include "texts.h"

namespace app {

shell::Result<CacheFile> cache_file(const shell::AppHandle& app, const std::string& filename) {
  auto base = app.app_data_dir();
  if (!base) return shell::fail(kNoAppDataText);
  if (!is_contained_relative(filename)) return shell::fail(std::string(kOutsideDataDir));
  CacheFile file;
  file.base = UniqueFd(open_data_dir(*base, true));
  if (!file.base) return shell::fail(kNoCacheFolderText);
  const int cache = make_dirs_beneath(file.base.get(), "cache");
  if (cache == -EXDEV) return shell::fail(std::string(kOutsideDataDir));
  if (cache < 0) return shell::fail(kNoCacheFolderText);
  ::close(cache);
  file.rel = std::filesystem::path("cache") / shell::path_from_utf8(filename);
  return file;
}

namespace {
// The file's folder, made where it is missing, held open beneath the data folder.
shell::Result<UniqueFd> parent_folder(const CacheFile& file) {
  const int dir = make_dirs_beneath(file.base.get(), file.rel.parent_path());
  if (dir == -EXDEV) return shell::fail(std::string(kOutsideDataDir));
  if (dir < 0) return shell::fail(io_error_text(-dir));
  return UniqueFd(dir);
}
}  // namespace

shell::Result<std::string> read_json(const shell::AppHandle& app, const std::string& filename) {
  auto file = cache_file(app, filename);
  if (!file) return std::unexpected(std::move(file.error()));
  // As the metadata look-up: anything that cannot be reached is "not found".
  UniqueFd probe(open_beneath(file->base.get(), file->rel, O_PATH));
  if (probe.get() == -EXDEV) return shell::fail(std::string(kOutsideDataDir));
  if (!probe) return shell::fail(kFileNotFoundText);
  const int fd = open_beneath(file->base.get(), file->rel, O_RDONLY);
  if (fd == -EXDEV) return shell::fail(std::string(kOutsideDataDir));
  if (fd < 0) return shell::fail(io_error_text(-fd));
  UniqueFd owned(fd);
  auto data = read_whole_fd(fd);
  if (!data) return data;
  if (!shell::valid_utf8(*data)) return shell::fail(std::string(kInvalidUtf8));
  return data;
}

shell::Result<> write_json(const shell::AppHandle& app, const std::string& filename, const std::string& data) {
  auto file = cache_file(app, filename);
  if (!file) return std::unexpected(std::move(file.error()));
  auto parent = parent_folder(*file);
  if (!parent) return std::unexpected(std::move(parent.error()));
  // The name itself: a link leading out is refused, and a folder cannot be replaced;
  // both before anything is written. The look is closed before the replacement: Windows
  // refuses to rename over a file that is open.
  {
    UniqueFd probe(open_beneath(file->base.get(), file->rel, O_PATH));
    if (probe.get() == -EXDEV) return shell::fail(std::string(kOutsideDataDir));
    if (FileInfo info; probe && file_info(probe.get(), info) == 0 && info.folder)
      return shell::fail(io_error_text(kErrorIsFolder));
  }
  auto out = ReplacementFile::create(parent->get(), shell::path_to_utf8(file->rel.filename()));
  if (!out) return std::unexpected(std::move(out.error()));
  if (auto w = out->write(data); !w) return w;
  // Caches are rewritten often and read at every start; a power cut must not leave
  // an empty file where the old text was.
  if (auto s = out->sync(); !s) return s;
  return out->commit();
}

void start_write_json(const shell::AppHandle& app, std::string filename, std::string data,
                      shell::Resolver resolver) {
  // Names that lead to the same file share one queue.
  auto key = shell::path_to_utf8(shell::path_from_utf8(filename).lexically_normal());
  shell::runtime::spawn_ordered(std::move(key), [&app, filename = std::move(filename), data = std::move(data),
                                                 resolver = std::move(resolver)] {
    try {
      auto written = write_json(app, filename, data);
      if (written) resolver.resolve(nullptr);
      else resolver.reject(std::move(written.error()));
    } catch (const std::exception& e) {
      resolver.reject(std::string("write_json failed: ") + e.what());
    }
  });
}

shell::Result<> set_aside_json(const shell::AppHandle& app, const std::string& filename) {
  auto file = cache_file(app, filename);
  if (!file) return std::unexpected(std::move(file.error()));
  auto parent = parent_folder(*file);
  if (!parent) return std::unexpected(std::move(parent.error()));
  const std::string name = shell::path_to_utf8(file->rel.filename());
  // Earlier copies stay: the file takes the first free name of "<name>.damaged",
  // "<name>.damaged.2", ... Only this command's per-file queue makes these names, so the
  // name found free is still free at the rename.
  for (int n = 1; n <= kMaxDamagedCopies; ++n) {
    const std::string copy = damaged_name(name, n);
    const int probe = open_beneath(parent->get(), shell::path_from_utf8(copy), O_PATH);
    if (probe >= 0) ::close(probe);
    if (probe != -ENOENT) continue;
    // Whatever is there (unreadable bytes, a folder) moves whole; the name is one part
    // of a folder held open beneath the data folder, so nothing outside is touched.
    if (const int err = rename_entry(parent->get(), name, copy))
      return shell::fail(err == ENOENT ? std::string(kFileNotFoundText) : io_error_text(err));
    return {};
  }
  return shell::fail(io_error_text(EEXIST));
}

std::string damaged_name(const std::string& name, int n) {
  return name + kDamagedSuffix + (n > 1 ? "." + std::to_string(n) : std::string());
}

void start_set_aside_json(const shell::AppHandle& app, std::string filename, shell::Resolver resolver) {
  auto key = shell::path_to_utf8(shell::path_from_utf8(filename).lexically_normal());
  shell::runtime::spawn_ordered(std::move(key), [&app, filename = std::move(filename), resolver = std::move(resolver)] {
    try {
      auto moved = set_aside_json(app, filename);
      if (moved) resolver.resolve(nullptr);
      else resolver.reject(std::move(moved.error()));
    } catch (const std::exception& e) {
      resolver.reject(std::string("set_aside_json failed: ") + e.what());
    }
  });
}

shell::Result<std::string> get_appdata_dir(const shell::AppHandle& app) {
  auto base = app.app_data_dir();
  if (!base) return shell::fail("Не удалось получить appdata directory: " + base.error());
  auto text = shell::path_to_utf8(*base);
  while (text.size() > 1 && (text.back() == '/' || text.back() == std::filesystem::path::preferred_separator))
    text.pop_back();
  return shell::utf8_lossy(text);
}

}  // namespace app
