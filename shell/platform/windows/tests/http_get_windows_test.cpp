// The WinHTTP download client against a loopback server of this program.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "commands/http_get.h"

namespace app {
namespace {

struct Request {
  std::string line;  // "GET /x HTTP/1.1"
  std::map<std::string, std::string> headers;  // names in lower case
};

// Answers each connection with what `route` says; one request per connection.
class LoopbackServer {
 public:
  using Route = std::function<std::string(const Request&)>;
  explicit LoopbackServer(Route route) : route_(std::move(route)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    EXPECT_EQ(listen(listener_, 16), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    closesocket(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string origin() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> requests() {
    std::lock_guard g(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      std::string raw;
      char buf[4096];
      while (raw.find("\r\n\r\n") == std::string::npos) {
        const int n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, n);
      }
      Request r;
      std::size_t at = raw.find("\r\n");
      r.line = raw.substr(0, at);
      while (at != std::string::npos && at + 2 < raw.size()) {
        const std::size_t next = raw.find("\r\n", at + 2);
        const std::string h = raw.substr(at + 2, next - at - 2);
        if (h.empty()) break;
        const std::size_t colon = h.find(':');
        std::string name = h.substr(0, colon);
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        r.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
        at = next;
      }
      {
        std::lock_guard g(mutex_);
        requests_.push_back(r);
      }
      const std::string answer = route_(r);
      send(c, answer.data(), static_cast<int>(answer.size()), 0);
      shutdown(c, SD_SEND);
      while (recv(c, buf, sizeof buf, 0) > 0) {
      }
      closesocket(c);
    }
  }

  Route route_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Request> requests_;
};

std::string answer(int status, const std::string& reason, const std::string& body, const std::string& extra = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

std::string path_of(const Request& r) {
  const std::string target = r.line.substr(4, r.line.rfind(' ') - 4);
  if (auto scheme = target.find("://"); scheme != std::string::npos) return target.substr(target.find('/', scheme + 3));
  return target;
}

std::string route(const Request& r) {
  const std::string p = path_of(r);
  if (p == "/small") return answer(200, "OK", "fresh");
  if (p == "/big") return answer(200, "OK", std::string(1572864, 'x'));
  if (p == "/missing") return answer(404, "Not Found", "nope");
  if (p == "/drop") return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + std::string(4000, 'y');
  if (p.starts_with("/r/")) {
    const int left = std::stoi(p.substr(3));
    if (left == 0) return answer(200, "OK", "end of chain");
    return answer(302, "Found", "moved", "Location: /r/" + std::to_string(left - 1) + "\r\n");
  }
  return answer(404, "Not Found", "");
}

struct Got {
  std::optional<HttpHead> head;
  std::string body;
  std::expected<void, HttpFailure> result;
};

Got get(const std::string& url) {
  Got g;
  g.result = http_get(url, {.head = [&](const HttpHead& h) { return g.head = h, true; },
                            .body = [&](std::string_view d) { return g.body.append(d), true; }});
  return g;
}

class HttpGetWindows : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      _putenv_s(v, "");
  }
  // A host that does not resolve, reached only because the server stands in for a
  // proxy: it sees the whole address in the request line.
  void expect_through_proxy() {
    const Got g = get("http://files.example.invalid/small");
    ASSERT_TRUE(g.result) << g.result.error().text;
    EXPECT_EQ(g.body, "fresh");
    EXPECT_TRUE(std::regex_match(server_.requests().at(0).line,
                                 std::regex("GET http://files\\.example\\.invalid(:80)?/small HTTP/1\\.1")))
        << server_.requests().at(0).line;
  }

  LoopbackServer server_{route};
};

TEST_F(HttpGetWindows, streams_the_body_and_sends_only_accept_of_its_own) {
  const Got g = get(server_.url("/big"));
  ASSERT_TRUE(g.result) << g.result.error().text;
  ASSERT_TRUE(g.head);
  EXPECT_EQ(g.head->status, 200);
  EXPECT_EQ(g.head->url, server_.url("/big"));
  EXPECT_EQ(g.body.size(), 1572864u);

  const Request r = server_.requests().at(0);
  EXPECT_EQ(r.line, "GET /big HTTP/1.1");
  EXPECT_EQ(r.headers.at("accept"), "*/*");
  for (const char* h : {"user-agent", "cookie", "accept-encoding", "referer"}) EXPECT_FALSE(r.headers.count(h)) << h;
}

TEST_F(HttpGetWindows, error_statuses_are_heads_for_the_caller_to_judge) {
  const Got g = get(server_.url("/missing"));
  ASSERT_TRUE(g.result) << g.result.error().text;
  EXPECT_EQ(g.head->status, 404);
}

TEST_F(HttpGetWindows, a_stop_from_the_sink_ends_the_transfer) {
  auto r = http_get(server_.url("/small"), {.head = [](const HttpHead&) { return false; },
                                            .body = [](std::string_view) { return true; }});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, HttpStage::stopped);
}

TEST_F(HttpGetWindows, follows_nine_redirects_and_fails_on_the_tenth) {
  const Got nine = get(server_.url("/r/9"));
  ASSERT_TRUE(nine.result) << nine.result.error().text;
  EXPECT_EQ(nine.body, "end of chain");
  EXPECT_EQ(nine.head->url, server_.url("/r/0"));

  const Got ten = get(server_.url("/r/10"));
  ASSERT_FALSE(ten.result);
  EXPECT_EQ(ten.result.error().stage, HttpStage::request);
  EXPECT_TRUE(ten.result.error().text.starts_with("error following redirect for url (")) << ten.result.error().text;
  EXPECT_FALSE(ten.head);
}

TEST_F(HttpGetWindows, addresses_that_cannot_be_requested) {
  struct Case {
    std::string url, text;
  } cases[] = {
      {"no-scheme/x", "builder error: relative URL without a base"},
      {"ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x): URL scheme is not allowed"},
  };
  for (const auto& c : cases) {
    const Got g = get(c.url);
    ASSERT_FALSE(g.result) << c.url;
    EXPECT_EQ(g.result.error().stage, HttpStage::request);
    EXPECT_EQ(g.result.error().text, c.text);
  }
}

TEST_F(HttpGetWindows, a_refused_connection_is_a_request_error_naming_the_url) {
  // A port of ours that nobody listens on.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";
  const Got g = get(url);
  closesocket(s);
  ASSERT_FALSE(g.result);
  EXPECT_EQ(g.result.error().stage, HttpStage::request);
  EXPECT_TRUE(std::regex_match(g.result.error().text,
                               std::regex("error sending request for url \\(" + std::regex_replace(url, std::regex("[.]"), "\\.") +
                                          "\\): .+ \\(os error \\d+\\)")))
      << g.result.error().text;
}

TEST_F(HttpGetWindows, a_body_cut_short_is_a_body_error) {
  const Got g = get(server_.url("/drop"));
  ASSERT_FALSE(g.result);
  EXPECT_EQ(g.result.error().stage, HttpStage::body) << g.result.error().text;
  EXPECT_TRUE(g.result.error().text.starts_with("request or response body error for url (")) << g.result.error().text;
}

TEST_F(HttpGetWindows, a_proxy_variable_is_used_for_its_scheme) {
  _putenv_s("http_proxy", ("http://" + server_.origin() + "/").c_str());
  expect_through_proxy();
}

TEST_F(HttpGetWindows, no_proxy_names_hosts_that_go_direct) {
  _putenv_s("http_proxy", "http://127.0.0.1:9/");  // nothing there: a request through it fails
  _putenv_s("no_proxy", "localhost,127.0.0.1");
  const Got g = get(server_.url("/small"));
  ASSERT_TRUE(g.result) << g.result.error().text;
  EXPECT_EQ(g.body, "fresh");
}

// Internet Settings as the system's control panel stores them for the current user.
class InternetSettingsProxy {
 public:
  explicit InternetSettingsProxy(const std::string& proxy) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      saved_.resize(size);
      RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, &type, saved_.data(), &size);
      had_ = true;
    }
    std::vector<BYTE> blob;
    auto put32 = [&](DWORD v) {
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto put_text = [&](const std::string& s) {
      put32(static_cast<DWORD>(s.size()));
      blob.insert(blob.end(), s.begin(), s.end());
    };
    put32(0x46);     // format version
    put32(1);        // change counter
    put32(0x1 | 0x2);  // direct, and through the named proxy
    put_text(proxy);
    put_text("");    // no bypass list
    put_text("");    // no configuration script
    blob.resize(blob.size() + 32, 0);
    RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
  }
  ~InternetSettingsProxy() {
    if (had_) RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY, saved_.data(), static_cast<DWORD>(saved_.size()));
    else RegDeleteValueW(key_, L"DefaultConnectionSettings");
    RegCloseKey(key_);
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  HKEY key_ = nullptr;
  std::vector<BYTE> saved_;
  bool had_ = false;
};

TEST_F(HttpGetWindows, without_a_variable_the_users_internet_settings_proxy_is_used) {
  InternetSettingsProxy settings(server_.origin());
  expect_through_proxy();
}

}  // namespace
}  // namespace app
