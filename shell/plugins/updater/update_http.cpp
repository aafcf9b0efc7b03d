#include "update_http.h"

#include <memory>
#include <string_view>

#include "net/http_get.h"

namespace shell::updater {
namespace {

// One fetch on the application's GET: the final answer's status and, for a 2xx
// answer, its body.
struct Fetch {
  BodyProgress progress;
  Fetched out;
  std::optional<std::uint64_t> length;
  bool started = false;
  bool success() const { return out.status >= 200 && out.status <= 299; }
};

app::HttpSink sink_for(const std::shared_ptr<Fetch>& f) {
  return {
      .head =
          [f](const app::HttpHead& head) {
            f->out.status = head.status;
            f->length = head.length;
            return true;
          },
      .body =
          [f](std::string_view piece) {
            if (!f->success()) return true;  // only a 2xx body is kept
            if (!f->started) {
              f->started = true;
              if (f->progress.started) f->progress.started(f->length);
            }
            f->out.body.insert(f->out.body.end(), piece.begin(), piece.end());
            if (f->progress.chunk) f->progress.chunk(piece.size());
            return true;
          },
  };
}

Result<Fetched> finish(Fetch& f, const std::string& url, const app::HttpOutcome& outcome) {
  if (!outcome) {
    if (outcome.error().stage == app::HttpStage::aborted)
      return fail("error sending request for url (" + url + "): the application is closing");
    return fail(outcome.error().text);
  }
  if (f.success() && !f.started && f.progress.started) f.progress.started(0);  // an empty body
  return std::move(f.out);
}

}  // namespace

void http_get_async(std::string url, BodyProgress progress, std::function<void(Result<Fetched>)> done) {
  auto f = std::make_shared<Fetch>();
  f->progress = std::move(progress);
  auto sink = sink_for(f);
  app::http_get_async(url, std::move(sink), [f, url, done = std::move(done)](const app::HttpOutcome& outcome) {
    done(finish(*f, url, outcome));
  });
}

}  // namespace shell::updater
