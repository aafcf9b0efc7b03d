#include "cache_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "confine.h"
#include "file_ops.h"
#include "io_text.h"

namespace app {

shell::Result<std::filesystem::path> cache_file_path(const shell::AppHandle& app, const std::string& filename) {
  auto base = app.app_data_dir();
  if (!base) return shell::fail("Не удалось получить путь к AppData");
  if (!is_contained_relative(filename)) return shell::fail(std::string(kOutsideDataDir));
  auto dir = *base / "cache";
  if (create_dir_all(dir) != 0) return shell::fail("Не удалось создать папку cache");
  return dir / filename;
}

shell::Result<std::string> read_json(const shell::AppHandle& app, const std::string& filename) {
  auto path = cache_file_path(app, filename);
  if (!path) return std::unexpected(std::move(path.error()));
  struct stat st;
  if (::stat(path->c_str(), &st) != 0) return shell::fail("Файл не найден");
  auto data = read_whole_file(*path);
  if (!data) return data;
  if (!is_valid_utf8(*data)) return shell::fail(std::string(kInvalidUtf8));
  return data;
}

shell::Result<> write_json(const shell::AppHandle& app, const std::string& filename, const std::string& data) {
  auto path = cache_file_path(app, filename);
  if (!path) return std::unexpected(std::move(path.error()));
  if (int err = create_dir_all(path->parent_path())) return shell::fail(io_error_text(err));
  // A folder of that name cannot be replaced; fail before writing anything.
  struct stat st;
  if (::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return shell::fail(io_error_text(EISDIR));
  auto file = ReplacementFile::create(*path);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto w = file->write(data); !w) return w;
  // Caches are rewritten often and read at every start; a power cut must not leave
  // an empty file where the old text was.
  if (auto s = file->sync(); !s) return s;
  return file->commit();
}

shell::Result<std::string> get_appdata_dir(const shell::AppHandle& app) {
  auto base = app.app_data_dir();
  if (!base) return shell::fail("Не удалось получить appdata directory: " + base.error());
  auto text = base->string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return to_utf8_lossy(text);
}

}  // namespace app
