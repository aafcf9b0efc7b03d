#include "download.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "blocking_job.h"
#include "confine.h"
#include "file_ops.h"
#include "http_get.h"
#include "http_text.h"
#include "io_text.h"

namespace app {
namespace {

// The file side of one download: the body goes into a replacement of the target.
struct Transfer {
  std::filesystem::path target;
  std::optional<ReplacementFile> file;
  std::optional<std::string> failure;  // a failure of ours; it ends the call as is
  std::uint64_t bytes = 0;

  // The final head is in: anything but 4xx/5xx is stored, whatever its type or length.
  bool begin_body(const HttpHead& head) {
    if (head.status >= 400 && head.status <= 599) {
      failure = "Ошибка HTTP: " + http_status_error_text(head.status, head.url);
      return false;
    }
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      failure = "Не удалось создать файл: " + io_error_text(EISDIR);
      return false;
    }
    auto f = ReplacementFile::create(target);
    if (!f) {
      failure = "Не удалось создать файл: " + f.error();
      return false;
    }
    file.emplace(std::move(*f));
    return true;
  }

  bool take(std::string_view data) {
    if (auto w = file->write({data.data(), data.size()}); !w) {
      failure = "Ошибка при записи файла: " + w.error();
      return false;
    }
    bytes += data.size();
    return true;
  }
};

}  // namespace

shell::Result<double> download_file_from_url(const shell::Result<std::filesystem::path>& data_dir,
                                             const std::string& relative_path, const std::string& filename,
                                             const std::string& url) {
  if (!data_dir) return shell::fail("Не удалось получить путь к AppData");
  if (!is_contained_relative(relative_path) || !is_contained_relative(filename))
    return shell::fail(std::string(kOutsideDataDir));
  const auto dir = *data_dir / relative_path;
  if (create_dir_all(dir) != 0) return shell::fail("Не удалось создать папку cache");

  Transfer t;
  t.target = dir / filename;
  const auto got = http_get(url, {.head = [&t](const HttpHead& h) { return t.begin_body(h); },
                                  .body = [&t](std::string_view data) { return t.take(data); }});
  if (t.failure) return shell::fail(*t.failure);
  if (!got) {
    const bool body = got.error().stage == HttpStage::body;
    return shell::fail((body ? "Ошибка чтения тела: " : "Ошибка запроса: ") + got.error().text);
  }
  if (auto c = t.file->commit(); !c) return shell::fail("Ошибка при записи файла: " + c.error());
  return static_cast<double>(t.bytes) / 1048576.0;
}

void start_download(shell::Result<std::filesystem::path> data_dir, std::string relative_path,
                    std::string filename, std::string url, shell::Resolver resolver) {
  run_blocking_job(
      std::move(resolver),
      [dir = std::move(data_dir), rel = std::move(relative_path), name = std::move(filename),
       url = std::move(url)] { return download_file_from_url(dir, rel, name, url); },
      [](const shell::Resolver& r, shell::Result<double> mib) {
        if (mib) r.resolve(*mib);
        else r.reject(std::move(mib.error()));
      });
}

}  // namespace app
