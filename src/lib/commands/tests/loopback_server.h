#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace app::test {

struct Request {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;
  // Value of the first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::uint64_t generated_size = 0;       // when set, the body is that many pattern bytes
  std::optional<std::uint64_t> drop_after{};  // close the connection after that many body bytes
  bool no_length = false;                 // send no Content-Length (204)
  // Peers that go quiet: send nothing at all, or nothing after that many body bytes,
  // and keep the connection open until the client closes it.
  bool silent = false;
  std::optional<std::uint64_t> stall_after{};
  std::optional<std::chrono::milliseconds> drip{};  // the body one byte at a time at this pace
  std::string extra{};       // sent a moment after the body, past its Content-Length
  bool keep_alive = false;   // the connection takes further requests
};

using Handler = std::function<Response(const Request&)>;

struct TlsFiles {
  std::string cert, key;
};

// A one-request-per-connection HTTP/1.1 server on 127.0.0.1 with an ephemeral port,
// optionally behind TLS (or several requests per connection where a response asks for
// it). Serves one connection at a time on a thread of its own until destroyed.
class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // http://127.0.0.1:<port><path>, or https://localhost:<port><path> with TLS.
  std::string url(std::string_view path) const;
  std::vector<Request> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void run();
  void serve(std::intptr_t socket);

  Handler handler_;
  void* ssl_ctx_ = nullptr;
  std::intptr_t listen_fd_ = -1;  // a descriptor or a SOCKET
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// A throw-away CA and a server certificate for localhost/127.0.0.1 under dir, made with
// the openssl command line (on Windows, by the build, and copied).
struct TestPki {
  std::string ca_cert;
  TlsFiles server;
};
TestPki make_test_pki(const std::filesystem::path& dir);

// Makes the platform's GET trust the CA at ca_cert while it lives: libcurl through
// SSL_CERT_FILE; WinHTTP through the current user's Root store, which under Wine is the
// build's own prefix. Wine reads that store once per process, so there only programs
// started while it lives trust the CA (see run_case_in_child).
class TrustedCa {
 public:
  explicit TrustedCa(const std::string& ca_cert);
  ~TrustedCa();
  TrustedCa(const TrustedCa&) = delete;
  TrustedCa& operator=(const TrustedCa&) = delete;

 private:
  std::string der_;  // the certificate as added (Windows)
};

#ifdef _WIN32
// Runs one test case of this program (a DISABLED_ one included) in a process of its own,
// with MORVALE_CHILD_ARG set to arg; its exit code, or -1 when it had to be stopped.
int run_case_in_child(const std::string& test, const std::string& arg);
#endif

// The byte at offset i of a generated body.
inline char pattern_byte(std::uint64_t i) { return static_cast<char>('a' + i % 23); }

}  // namespace app::test
