#include "download.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "files/confine.h"
#include "core/path_text.h"
#include "core/runtime.h"
#include "files/file_ops.h"
#include "files/io_text.h"
#include "net/http_get.h"
#include "net/http_text.h"
#include "texts.h"

namespace app {
namespace {

// The file side of one download: the body goes into a replacement of the target,
// reached through the data folder's descriptor.
struct Transfer {
  UniqueFd base;                 // the data folder
  std::filesystem::path target;  // the file's place below it
  std::optional<ReplacementFile> file;
  std::optional<std::string> failure;  // a failure of ours; it ends the call as is
  std::uint64_t bytes = 0;

  // The final head is in: anything but 4xx/5xx is stored, whatever its type or length.
  bool begin_body(const HttpHead& head) {
    if (head.status >= 400 && head.status <= 599) {
      failure = "Ошибка HTTP: " + http_status_error_text(head.status, head.url);
      return false;
    }
    // Resolved again now: the folder may have changed while the request ran.
    UniqueFd probe(open_beneath(base.get(), target, O_PATH));
    if (probe.get() == -EXDEV) {
      failure = std::string(kOutsideDataDir);
      return false;
    }
    if (FileInfo info; probe && file_info(probe.get(), info) == 0 && info.folder) {
      failure = std::string(kNoFileText) + io_error_text(kErrorIsFolder);
      return false;
    }
    UniqueFd parent(open_beneath(base.get(), target.parent_path(), O_PATH | O_DIRECTORY));
    if (!parent) {
      failure = parent.get() == -EXDEV ? std::string(kOutsideDataDir)
                                       : std::string(kNoFileText) + io_error_text(-parent.get());
      return false;
    }
    auto f = ReplacementFile::create(parent.get(), shell::path_to_utf8(target.filename()));
    if (!f) {
      failure = std::string(kNoFileText) + f.error();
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

  HttpSink sink() {
    return {.head = [this](const HttpHead& h) { return begin_body(h); },
            .body = [this](std::string_view data) { return take(data); }};
  }

  // The call's answer once the GET has ended.
  shell::Result<double> finish(const std::expected<void, HttpFailure>& got) {
    if (failure) return shell::fail(*failure);
    if (!got) {
      const bool body = got.error().stage == HttpStage::body;
      return shell::fail((body ? "Ошибка чтения тела: " : "Ошибка запроса: ") + got.error().text);
    }
    if (auto c = file->commit(); !c) return shell::fail("Ошибка при записи файла: " + c.error());
    return static_cast<double>(bytes) / 1048576.0;
  }
};

// Everything before the request: the folder, made below the data folder, and the name.
shell::Result<std::unique_ptr<Transfer>> prepare(const shell::Result<std::filesystem::path>& data_dir,
                                                 const std::string& relative_path, const std::string& filename) {
  if (!data_dir) return shell::fail(kNoAppDataText);
  if (!is_contained_relative(relative_path) || !is_contained_relative(filename))
    return shell::fail(std::string(kOutsideDataDir));
  auto t = std::make_unique<Transfer>();
  t->base = UniqueFd(open_data_dir(*data_dir, true));
  if (!t->base) return shell::fail(kNoCacheFolderText);
  UniqueFd dir(make_dirs_beneath(t->base.get(), shell::path_from_utf8(relative_path)));
  if (dir.get() == -EXDEV) return shell::fail(std::string(kOutsideDataDir));
  if (!dir) return shell::fail(kNoCacheFolderText);
  t->target = shell::path_from_utf8(relative_path) / shell::path_from_utf8(filename);
  // A name that is a link leading out is refused before any request.
  if (UniqueFd probe(open_beneath(t->base.get(), t->target, O_PATH)); probe.get() == -EXDEV)
    return shell::fail(std::string(kOutsideDataDir));
  return t;
}

}  // namespace

shell::Result<double> download_file_from_url(const shell::Result<std::filesystem::path>& data_dir,
                                             const std::string& relative_path, const std::string& filename,
                                             const std::string& url) {
  auto t = prepare(data_dir, relative_path, filename);
  if (!t) return std::unexpected(std::move(t.error()));
  return (*t)->finish(http_get(url, (*t)->sink()));
}

void start_download(shell::Result<std::filesystem::path> data_dir, std::string relative_path,
                    std::string filename, std::string url, shell::Resolver resolver) {
  auto prepared = prepare(data_dir, relative_path, filename);
  if (!prepared) return resolver.reject(std::move(prepared.error()));
  std::shared_ptr<Transfer> t = std::move(*prepared);
  // The GET holds no thread while it waits; its client answers when it ends. One
  // aborted by the close answers nobody, and its temporary goes with it.
  http_get_async(std::move(url), t->sink(),
                 [t, resolver = std::move(resolver)](const std::expected<void, HttpFailure>& got) {
                   if (!got && got.error().stage == HttpStage::aborted) return;
                   auto mib = t->finish(got);
                   if (mib) resolver.resolve(*mib);
                   else resolver.reject(std::move(mib.error()));
                 });
}

}  // namespace app
