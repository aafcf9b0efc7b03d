// The WinHTTP download client against a loopback server of this program.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "net/http_get.h"
#include "loopback_server.h"

namespace app {
namespace {

using test::LoopbackServer;
using test::Request;

std::string answer(int status, const std::string& reason, const std::string& body, const std::string& extra = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

std::string path_of(const Request& r) {
  const std::string target = r.line.substr(4, r.line.rfind(' ') - 4);
  if (auto scheme = target.find("://"); scheme != std::string::npos) return target.substr(target.find('/', scheme + 3));
  return target;
}

std::atomic<bool> g_caller_returned{false};

std::string route(const Request& r) {
  const std::string p = path_of(r);
  if (p == "/small") return answer(200, "OK", "fresh");
  if (p == "/big") return answer(200, "OK", std::string(1572864, 'x'));
  if (p == "/huge") return answer(200, "OK", std::string(64 << 20, 'x'));  // more than any socket buffer
  if (p == "/missing") return answer(404, "Not Found", "nope");
  // The length a 204 must not carry, and no body after it.
  if (p == "/no-content") return "HTTP/1.1 204 No Content\r\nContent-Length: 12\r\nConnection: close\r\n\r\n";
  // Sends everything through this server, which then stands in for a proxy, but only
  // once the caller that started the transfer has its thread back: a lookup made on
  // the caller's thread would wait here in vain and get DIRECT.
  if (p == "/proxy.pac") {
    const bool returned = test::eventually([] { return g_caller_returned.load(); }, std::chrono::seconds(5));
    return answer(200, "OK",
                  std::string("function FindProxyForURL(url, host) { return \"") +
                      (returned ? "PROXY " + r.headers.at("host") : "DIRECT") + "\"; }",
                  "Content-Type: application/x-ns-proxy-autoconfig\r\n");
  }
  if (p == "/direct.pac")
    return answer(200, "OK", R"(function FindProxyForURL(url, host) { return "DIRECT"; })",
                  "Content-Type: application/x-ns-proxy-autoconfig\r\n");
  if (p == "/drop") return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + std::string(4000, 'y');
  if (p == "/to-fragment") return answer(302, "Found", "moved", "Location: /small#part\r\n");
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
    EXPECT_TRUE(std::regex_match(server_.requests().back().line,
                                 std::regex("GET http://files\\.example\\.invalid(:80)?/small HTTP/1\\.1")))
        << server_.requests().back().line;
  }

  LoopbackServer server_{route};
};

TEST_F(HttpGetWindows, streams_the_body_and_sends_only_accept_of_its_own) {
  const Got g = get(server_.url("/big"));
  ASSERT_TRUE(g.result) << g.result.error().text;
  ASSERT_TRUE(g.head);
  EXPECT_EQ(g.head->status, 200);
  EXPECT_EQ(g.head->url, server_.url("/big"));
  EXPECT_EQ(g.head->length, 1572864u);  // announced, for progress shown from the start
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

TEST_F(HttpGetWindows, a_no_content_answer_has_no_body_whatever_its_length_says) {
  const Got g = get(server_.url("/no-content"));
  ASSERT_TRUE(g.result) << g.result.error().text;
  EXPECT_EQ(g.head->status, 204);
  EXPECT_EQ(g.head->length, 0u);
  EXPECT_EQ(g.body, "");
}

TEST_F(HttpGetWindows, a_stop_from_the_sink_ends_the_transfer) {
  for (const bool at_head : {true, false}) {
    int pieces = 0;
    auto r = http_get(server_.url("/big"), {.head = [&](const HttpHead&) { return !at_head; },
                                            .body = [&](std::string_view) { return ++pieces, false; }});
    ASSERT_FALSE(r) << at_head;
    EXPECT_EQ(r.error().stage, HttpStage::stopped) << at_head;
    EXPECT_EQ(pieces, at_head ? 0 : 1);
  }
}

// What a transfer its sink ended may leave behind: a connection that neither reads nor
// closes. The server gives up on it rather than keep the next request waiting.
TEST_F(HttpGetWindows, a_reader_that_stops_does_not_hold_up_the_server) {
  SOCKET stuck = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int small = 4096;
  setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(std::stoi(server_.origin().substr(server_.origin().find(':') + 1))));
  ASSERT_EQ(connect(stuck, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string request = "GET /huge HTTP/1.1\r\nHost: " + server_.origin() + "\r\n\r\n";
  ASSERT_EQ(send(stuck, request.data(), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));
  ASSERT_TRUE(test::eventually([&] { return server_.requests().size() == 1; }));

  const Got g = get(server_.url("/small"));
  closesocket(stuck);
  ASSERT_TRUE(g.result) << g.result.error().text;
  EXPECT_EQ(g.body, "fresh");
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

// A fragment names a place in the answer, never part of what is asked for.
TEST_F(HttpGetWindows, a_redirect_target_is_requested_without_its_fragment) {
  const Got g = get(server_.url("/to-fragment"));
  ASSERT_TRUE(g.result) << g.result.error().text;
  EXPECT_EQ(g.body, "fresh");
  EXPECT_EQ(server_.requests().back().line, "GET /small HTTP/1.1");
  EXPECT_EQ(g.head->url, server_.url("/small"));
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

// The threads of this process by the module their start address lies in.
std::map<std::wstring, int> threads_by_start_module() {
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  constexpr int kStartAddress = 9;  // ThreadQuerySetWin32StartAddress
  std::map<std::wstring, int> out;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e)) {
    if (e.th32OwnerProcessID != GetCurrentProcessId()) continue;
    std::wstring name = L"?";
    if (HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, e.th32ThreadID)) {
      void* start = nullptr;
      HMODULE module = nullptr;
      wchar_t path[MAX_PATH];
      if (query && query(t, kStartAddress, &start, sizeof start, nullptr) == 0 &&
          GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<const wchar_t*>(start), &module) &&
          GetModuleFileNameW(module, path, MAX_PATH)) {
        name = path;
        name = name.substr(name.find_last_of(L"\\/") + 1);
      }
      CloseHandle(t);
    }
    ++out[name];
  }
  CloseHandle(snap);
  return out;
}

std::string census_text(const std::map<std::wstring, int>& c) {
  std::string s;
  for (auto& [m, n] : c) s += std::string(m.begin(), m.end()) + "=" + std::to_string(n) + " ";
  return s;
}

int total(const std::map<std::wstring, int>& census) {
  int n = 0;
  for (auto& [module, count] : census) n += count;
  return n;
}

// Threads begun by anything but the system's thread pool, whose workers start in ntdll.
int outside_the_pool(std::map<std::wstring, int> census) {
  census.erase(L"ntdll.dll");
  return total(census);
}

// Waiting transfers are WinHTTP's pending calls, not threads of the client's. Wine's
// WinHTTP runs each pending call as a blocking task on a pool thread, so there only the
// threads outside the system's pool can stay flat; on Windows the whole count does.
TEST_F(HttpGetWindows, stalled_transfers_hold_no_thread_each_and_others_still_complete) {
  test::StallingServer stalling;
  const auto before = threads_by_start_module();
  struct Outcomes {
    std::mutex mu;
    std::vector<HttpOutcome> got;
  };
  auto outcomes = std::make_shared<Outcomes>();
  constexpr int kStalled = 20;
  for (int i = 0; i < kStalled; ++i)
    http_get_async(stalling.url("/stall/" + std::to_string(i)), {.head = [](const HttpHead&) { return true; },
                                                                  .body = [](std::string_view) { return true; }},
                   [outcomes](const HttpOutcome& o) {
                     std::lock_guard lock(outcomes->mu);
                     outcomes->got.push_back(o);
                   });
  ASSERT_TRUE(stalling.wait_for_connections(kStalled)) << stalling.connections();
  const auto during = threads_by_start_module();
  std::cout << "threads before: " << census_text(before) << "\nthreads with " << kStalled
            << " stalled transfers: " << census_text(during) << "\n";
  EXPECT_EQ(outside_the_pool(during), outside_the_pool(before)) << census_text(during);
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) {
    EXPECT_LT(total(during), total(before) + kStalled / 2) << census_text(during);
  }

  const Got fast = get(server_.url("/small"));
  ASSERT_TRUE(fast.result) << fast.result.error().text;
  EXPECT_EQ(fast.body, "fresh");
  {
    std::lock_guard lock(outcomes->mu);
    EXPECT_TRUE(outcomes->got.empty());
  }

  // Hanging up before any answer is a request error, as a refused connection is.
  stalling.hang_up();
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(outcomes->mu);
    return outcomes->got.size() == kStalled;
  }));
  std::lock_guard lock(outcomes->mu);
  for (const auto& o : outcomes->got) {
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().stage, HttpStage::request);
    EXPECT_TRUE(o.error().text.starts_with("error sending request for url (" + stalling.url("/stall/")))
        << o.error().text;
  }
}

// Internet Settings as the system's control panel stores them for the current user.
class InternetSettingsProxy {
 public:
  // A fixed proxy, a configuration script to ask, or both (the script decides first).
  explicit InternetSettingsProxy(const std::string& proxy, const std::string& script = {}) {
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
    put32(0x1 | (proxy.empty() ? 0 : 0x2) | (script.empty() ? 0 : 0x4));  // direct, the named proxy, the script
    put_text(proxy);
    put_text("");    // no bypass list
    put_text(script);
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

// The script is a network wait of its own, so it is never fetched on the caller's thread.
TEST_F(HttpGetWindows, a_configuration_script_of_the_internet_settings_names_the_proxy) {
  InternetSettingsProxy settings({}, server_.url("/proxy.pac"));
  auto body = std::make_shared<std::string>();
  std::promise<HttpOutcome> result;
  http_get_async("http://files.example.invalid/small",
                 {.head = [](const HttpHead&) { return true; },
                  .body = [body](std::string_view d) { return body->append(d), true; }},
                 [&result](const HttpOutcome& o) { result.set_value(o); });
  g_caller_returned = true;
  const HttpOutcome o = result.get_future().get();
  ASSERT_TRUE(o) << o.error().text;
  EXPECT_EQ(*body, "fresh");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].line, "GET /proxy.pac HTTP/1.1");
  EXPECT_TRUE(std::regex_match(requests[1].line, std::regex("GET http://files\\.example\\.invalid(:80)?/small HTTP/1\\.1")))
      << requests[1].line;
}

// The system's own clients take a script's DIRECT as the answer: the fixed proxy beside
// it serves only when the script cannot be had.
TEST_F(HttpGetWindows, a_configuration_script_that_answers_direct_is_not_overridden_by_the_fixed_proxy) {
  InternetSettingsProxy settings("127.0.0.1:9", server_.url("/direct.pac"));  // nothing listens on 9
  const Got g = get(server_.url("/small"));
  ASSERT_TRUE(g.result) << g.result.error().text;
  EXPECT_EQ(g.body, "fresh");
  EXPECT_EQ(server_.requests().back().line, "GET /small HTTP/1.1");
}

TEST_F(HttpGetWindows, a_configuration_script_that_cannot_be_had_leaves_the_fixed_proxy) {
  InternetSettingsProxy settings(server_.origin(), server_.url("/no-such.pac"));
  expect_through_proxy();
}

}  // namespace
}  // namespace app
