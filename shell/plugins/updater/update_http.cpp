#include "update_http.h"

#include <curl/curl.h>

#include "net/http_client.h"
#include "net/transfer_loop.h"

namespace shell::updater {
namespace {

struct Transfer {
  net::Easy handle;
  CURL* easy = nullptr;
  BodyProgress owned_progress;  // for transfers that outlive their caller's frame
  const BodyProgress* progress = nullptr;
  Fetched out;
  bool started = false;
  std::string url;
  char errbuf[CURL_ERROR_SIZE] = {};
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return len;  // only a 2xx body is kept
  if (!t.started) {
    t.started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t.progress && t.progress->started)
      t.progress->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  t.out.body.insert(t.out.body.end(), data, data + len);
  if (t.progress && t.progress->chunk) t.progress->chunk(len);
  return len;
}

bool set_up(Transfer& t, const std::string& url) {
  t.url = url;
  t.handle = net::new_easy();
  if (!t.handle) return false;
  t.easy = t.handle.get();
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  return true;
}

Result<Fetched> finish(Transfer& t, CURLcode rc) {
  if (rc != CURLE_OK)
    return fail("error sending request for url (" + t.url + "): " + (t.errbuf[0] ? t.errbuf : curl_easy_strerror(rc)));
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.out.status);
  if (t.out.status >= 200 && t.out.status <= 299 && !t.started && t.progress && t.progress->started)
    t.progress->started(0);  // an empty body
  return std::move(t.out);
}

Result<Fetched> no_client(const std::string& url) {
  return fail("error sending request for url (" + url + "): cannot create an HTTP client");
}

}  // namespace

Result<Fetched> http_get(const std::string& url, const BodyProgress* progress) {
  Transfer t;
  t.progress = progress;
  if (!set_up(t, url)) return no_client(url);
  return finish(t, net::perform(t.easy));
}

void http_get_async(std::string url, BodyProgress progress, std::function<void(Result<Fetched>)> done) {
  auto t = std::make_shared<Transfer>();
  t->owned_progress = std::move(progress);
  t->progress = &t->owned_progress;
  if (!set_up(*t, url)) return done(no_client(url));
  net::start_transfer(t->easy, [t, done = std::move(done)](CURLcode rc) { done(finish(*t, rc)); });
}

}  // namespace shell::updater
