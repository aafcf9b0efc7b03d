#include "update_http.h"

#include <curl/curl.h>

#include "net/http_client.h"
#include "net/transfer_loop.h"

namespace shell::updater {
namespace {

struct Transfer {
  CURL* easy = nullptr;
  const BodyProgress* progress = nullptr;
  Fetched out;
  bool started = false;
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

}  // namespace

Result<Fetched> http_get(const std::string& url, const BodyProgress* progress) {
  auto easy = net::new_easy();
  if (!easy) return fail("error sending request for url (" + url + "): cannot create an HTTP client");
  Transfer t;
  t.easy = easy.get();
  t.progress = progress;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  // On the transfer loop, so closing the application aborts it.
  const CURLcode rc = net::perform(e);
  if (rc != CURLE_OK)
    return fail("error sending request for url (" + url + "): " + (errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.out.status);
  if (t.out.status >= 200 && t.out.status <= 299 && !t.started && progress && progress->started)
    progress->started(0);  // an empty body
  return std::move(t.out);
}

}  // namespace shell::updater
