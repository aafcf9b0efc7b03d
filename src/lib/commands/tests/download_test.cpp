#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "download.h"
#include "loopback_server.h"
#include "net/stall_limit.h"
#include "test_app.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;
using shell::json;

Response route(const Request& r) {
  const std::string& t = r.target;
  if (t == "/big") return {.generated_size = 1572864};
  if (t == "/small") return {.body = "fresh"};
  if (t == "/no-content") return {.status = 204, .no_length = true};
  if (t == "/missing") return {.status = 404, .body = "nope"};
  if (t == "/broken") return {.status = 503, .body = "down"};
  if (t == "/drop") return {.generated_size = 1000000, .drop_after = 400000};
  if (t == "/silent") return {.silent = true};
  if (t == "/stall") return {.generated_size = 1000, .stall_after = 10};
  if (t == "/drip") return {.generated_size = 1000, .drip = std::chrono::milliseconds(1000)};
  if (t == "/long") return {.body = "0123456789", .extra = "9876543210", .keep_alive = true};
  if (t == "/good") return {.body = "good", .keep_alive = true};
  if (t.starts_with("/r/")) {
    int left = std::stoi(t.substr(3));
    if (left == 0) return {.body = "end of chain"};
    return {.status = 302, .headers = {{"Location", "/r/" + std::to_string(left - 1)}}, .body = "moved"};
  }
  return {.status = 404};
}

class command_download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_dir_ = new TempDataHome;  // only for its temporary folder
    pki_ = make_test_pki(pki_dir_->root() / "pki");
  }
  static void TearDownTestSuite() { delete pki_dir_; }

  shell::Result<double> download(const std::string& url, const std::string& name = "piece.ts") {
    return download_file_from_url(home_.app().app_data_dir(), "frags", name, url);
  }
  fs::path frags() const { return home_.data_dir() / "frags"; }

  static inline TempDataHome* pki_dir_ = nullptr;
  static inline TestPki pki_;
  TempDataHome home_;
  LoopbackServer server_{route};
};

TEST_F(command_download, StoresTheBodyAndAnswersMebibytes) {
  auto d = dispatch(home_.app(), "download_file_from_url",
                    {{"relativePath", "frags"}, {"filename", "big.ts"}, {"url", server_.url("/big")}});
  ASSERT_TRUE(d.answer);
  ASSERT_EQ(d.answer->kind, Answer::json) << d.answer->text;
  EXPECT_EQ(d.answer->text, "1.5");
  const auto body = read_file(frags() / "big.ts");
  ASSERT_EQ(body.size(), 1572864u);
  for (std::size_t i : {std::size_t{0}, std::size_t{12345}, body.size() - 1}) EXPECT_EQ(body[i], pattern_byte(i));

  // Only Accept of our own; curl adds Host, nothing identifies us.
  auto req = server_.requests().at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.header("Accept").value_or(""), "*/*");
  EXPECT_FALSE(req.header("User-Agent"));
  EXPECT_FALSE(req.header("Accept-Encoding"));
  EXPECT_EQ(list_dir(frags()), std::vector<std::string>{"big.ts"});
}

TEST_F(command_download, EmptyAnswersAndReplacement) {
  write_file(frags() / "piece.ts", "an older and longer piece");
  auto small = download(server_.url("/small"));
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(read_file(frags() / "piece.ts"), "fresh");

  auto empty = download(server_.url("/no-content"), "empty.ts");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, 0.0);
  EXPECT_TRUE(fs::is_regular_file(frags() / "empty.ts"));
  EXPECT_EQ(fs::file_size(frags() / "empty.ts"), 0u);
}

TEST_F(command_download, HttpErrorsStoreNothing) {
  const std::pair<const char*, std::string> cases[] = {
      {"/missing", "Ошибка HTTP: HTTP status client error (404 Not Found) for url (" + server_.url("/missing") + ")"},
      {"/broken",
       "Ошибка HTTP: HTTP status server error (503 Service Unavailable) for url (" + server_.url("/broken") + ")"},
  };
  for (const auto& [path, text] : cases) {
    auto r = download(server_.url(path));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
  }
  EXPECT_TRUE(list_dir(frags()).empty());
}

TEST_F(command_download, RedirectsUpToNine) {
  auto nine = download(server_.url("/r/9"));
  ASSERT_TRUE(nine) << nine.error();
  EXPECT_EQ(read_file(frags() / "piece.ts"), "end of chain");
  EXPECT_EQ(server_.requests().size(), 10u);

  auto ten = download(server_.url("/r/10"), "other.ts");
  ASSERT_FALSE(ten);
  EXPECT_TRUE(ten.error().starts_with("Ошибка запроса: error following redirect for url (")) << ten.error();
  EXPECT_FALSE(fs::exists(frags() / "other.ts"));
}

TEST_F(command_download, RequestsThatCannotBeMade) {
  const std::pair<std::string, std::string> cases[] = {
      {"not a url", "Ошибка запроса: builder error: relative URL without a base"},
      {"/just/a/path", "Ошибка запроса: builder error: "},
      {"http://", "Ошибка запроса: builder error: "},
      {"ftp://127.0.0.1/x", "Ошибка запроса: builder error for url (ftp://127.0.0.1/x): URL scheme is not allowed"},
      {"http://127.0.0.1:1/x", "Ошибка запроса: error sending request for url (http://127.0.0.1:1/x): "},
  };
  for (const auto& [url, prefix] : cases) {
    SCOPED_TRACE(url);
    auto r = download(url);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
  }
  // The folder is made before the request is tried.
  EXPECT_TRUE(fs::is_directory(frags()));
  EXPECT_TRUE(list_dir(frags()).empty());
}

TEST_F(command_download, DroppedBodyKeepsTheOldFile) {
  write_file(frags() / "piece.ts", "old content");
  auto r = download(server_.url("/drop"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Ошибка чтения тела: request or response body error for url (" +
                                    server_.url("/drop") + "): "))
      << r.error();
  EXPECT_EQ(read_file(frags() / "piece.ts"), "old content");
  EXPECT_EQ(list_dir(frags()), std::vector<std::string>{"piece.ts"});
}

TEST_F(command_download, FolderInPlaceOfTheFile) {
  fs::create_directories(frags() / "piece.ts");
  auto r = download(server_.url("/small"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Не удалось создать файл: " + is_a_folder_text());
  auto nested = download(server_.url("/small"), "no/such/folder.ts");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "Не удалось создать файл: " + no_such_folder_text());
}

TEST_F(command_download, FolderThatCannotBeMade) {
  write_file(home_.data_dir() / "frags", "a file");
  auto r = download(server_.url("/small"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Не удалось создать папку cache");
}

// A stall window of seconds, not the minute the application waits.
class ShortStallLimit {
 public:
  ShortStallLimit() { set_stall_limit_for_tests({kStallLimit.bytes_per_second, std::chrono::seconds(2)}); }
  ~ShortStallLimit() { set_stall_limit_for_tests(kStallLimit); }
};

TEST_F(command_download, PeersThatGoQuietFailTheCall) {
  ShortStallLimit short_limit;
  const std::string slow = "Operation too slow. Less than 1024 bytes/sec transferred the last 2 seconds";
  const struct {
    const char* path;
    std::string prefix;  // the text up to the URL's end
  } cases[] = {
      {"/stall", "Ошибка чтения тела: request or response body error for url ("},  // 10 bytes of 1000, then nothing
      {"/drip", "Ошибка чтения тела: request or response body error for url ("},   // one byte a second
      {"/silent", "Ошибка запроса: error sending request for url ("},              // no head at all
  };
  write_file(frags() / "piece.ts", "old content");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = server_.url(c.path);
    auto call = std::async(std::launch::async, [&] { return download(url); });
    // A hang is no answer within 90 s; the call ends once a stall window has passed.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(90)), std::future_status::ready) << "the call never ended";
    auto r = call.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.prefix + url + "): " + slow);
  }
  EXPECT_EQ(read_file(frags() / "piece.ts"), "old content");
  EXPECT_EQ(list_dir(frags()), std::vector<std::string>{"piece.ts"});
}

TEST_F(command_download, AnAnswerLongerThanItsLengthDoesNotSpoilTheNext) {
  auto first = download(server_.url("/long"), "long.ts");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(read_file(frags() / "long.ts"), "0123456789");
  auto second = download(server_.url("/good"), "good.ts");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_file(frags() / "good.ts"), "good");
  EXPECT_EQ(server_.connections(), 2) << "each download on a connection of its own";
}

void expect_trusted(const shell::Result<double>& ok) {
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, 1.5);
}

// Without the test CA the system store does not know the server.
void expect_untrusted(const shell::Result<double>& untrusted, const std::string& url, const fs::path& file) {
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("Ошибка запроса: error sending request for url (" + url + "): "))
      << untrusted.error();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(command_download, Tls) {
  LoopbackServer tls(route, pki_.server);
#ifdef _WIN32
  // Wine's WinHTTP sees the Root store as it was when the process first used it, so
  // each download runs in a process started after the store changed.
  {
    TrustedCa trusted(pki_.ca_cert);
    EXPECT_EQ(run_case_in_child("command_download.DISABLED_TrustedTlsInChild", tls.url("/big")), 0);
  }
  EXPECT_EQ(run_case_in_child("command_download.DISABLED_UntrustedTlsInChild", tls.url("/small")), 0);
  EXPECT_EQ(tls.requests().size(), 1u) << "the untrusted download never reaches the server's handler";
#else
  {
    TrustedCa trusted(pki_.ca_cert);
    expect_trusted(download(tls.url("/big")));
  }
  expect_untrusted(download(tls.url("/small"), "other.ts"), tls.url("/small"), frags() / "other.ts");
#endif
}

// An https address whose answer redirects to http: the http address is never asked.
void expect_refused_downgrade(const shell::Result<double>& down, const std::string& plain, const fs::path& file) {
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "Ошибка запроса: error following redirect for url (" + plain +
                              "): redirect from https to http is not allowed");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(command_download, HttpsNeverLeadsOnToHttp) {
  const std::string plain = server_.url("/small");
  LoopbackServer tls(
      [&](const Request& r) {
        if (r.target == "/up") return Response{.status = 302, .headers = {{"Location", "/r/0"}}};
        if (r.target == "/down") return Response{.status = 302, .headers = {{"Location", plain}}};
        return route(r);
      },
      pki_.server);
  TrustedCa trusted(pki_.ca_cert);
#ifdef _WIN32
  EXPECT_EQ(run_case_in_child("command_download.DISABLED_DowngradeInChild", tls.url("/down") + " " + plain), 0);
  EXPECT_EQ(tls.requests().size(), 1u);
#else
  auto same = download(tls.url("/up"), "same.ts");
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(read_file(frags() / "same.ts"), "end of chain");
  expect_refused_downgrade(download(tls.url("/down"), "down.ts"), plain, frags() / "down.ts");
#endif
  EXPECT_TRUE(server_.requests().empty()) << "the http address is never asked";
}

#ifdef _WIN32
// The two halves of Tls, each run by it in a child process with the URL to fetch.
TEST_F(command_download, DISABLED_DowngradeInChild) {
  const std::string arg = std::getenv("MORVALE_CHILD_ARG");
  const auto space = arg.find(' ');
  expect_refused_downgrade(download(arg.substr(0, space), "down.ts"), arg.substr(space + 1), frags() / "down.ts");
}
TEST_F(command_download, DISABLED_TrustedTlsInChild) { expect_trusted(download(std::getenv("MORVALE_CHILD_ARG"))); }
TEST_F(command_download, DISABLED_UntrustedTlsInChild) {
  const std::string url = std::getenv("MORVALE_CHILD_ARG");
  expect_untrusted(download(url, "other.ts"), url, frags() / "other.ts");
}
#endif

}  // namespace
}  // namespace app::test
