#include "loopback_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <windows.h>
#include <wincrypt.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace app::test {
namespace {

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket s) { ::closesocket(s); }
long send_some(Socket s, const char* p, std::size_t n) { return ::send(s, p, static_cast<int>(n), 0); }
long recv_some(Socket s, char* p, std::size_t n) { return ::recv(s, p, static_cast<int>(n), 0); }
bool readable_soon(Socket s) {
  WSAPOLLFD p{s, POLLIN, 0};
  return ::WSAPoll(&p, 1, 50) > 0;
}
Socket accept_one(Socket s) { return ::accept(s, nullptr, nullptr); }
void set_receive_limit(Socket s) {
  DWORD ms = 5000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
Socket listening_socket() {
  static const bool started = [] {
    WSADATA wsa;
    return ::WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  }();
  return started ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : kNoSocket;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket s) { ::close(s); }
long send_some(Socket s, const char* p, std::size_t n) { return ::send(s, p, n, MSG_NOSIGNAL); }
long recv_some(Socket s, char* p, std::size_t n) { return ::recv(s, p, n, 0); }
bool readable_soon(Socket s) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, 50) > 0;
}
Socket accept_one(Socket s) { return ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC); }
void set_receive_limit(Socket s) {
  timeval tv{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}
Socket listening_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Whatever";
  }
}

// Plain or TLS byte stream over one accepted socket.
struct Conn {
  Socket fd;
  SSL* ssl = nullptr;
  ~Conn() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    close_socket(fd);
  }
  long read(char* buf, std::size_t n) { return ssl ? SSL_read(ssl, buf, static_cast<int>(n)) : recv_some(fd, buf, n); }
  bool write_all(const char* p, std::size_t n) {
    while (n > 0) {
      long w = ssl ? SSL_write(ssl, p, static_cast<int>(n)) : send_some(fd, p, n);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
};

std::optional<Request> read_request(Conn& c) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    long n = c.read(buf, sizeof buf);
    if (n <= 0 || head.size() > 65536) return std::nullopt;
    head.append(buf, static_cast<std::size_t>(n));
  }
  Request r;
  std::size_t pos = head.find("\r\n");
  std::string first = head.substr(0, pos);
  auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  r.method = first.substr(0, sp1);
  r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  for (std::size_t start = pos + 2;;) {
    auto end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    std::string line = head.substr(start, end - start);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    start = end + 2;
  }
  return r;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return std::nullopt;
}

LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsFiles> tls) : handler_(std::move(handler)) {
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls->cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls->key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("cannot load the test certificate");
    ssl_ctx_ = ctx;
  }
  const Socket s = listening_socket();
  listen_fd_ = static_cast<std::intptr_t>(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (s == kNoSocket || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  thread_.join();
  close_socket(static_cast<Socket>(listen_fd_));
  if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string LoopbackServer::url(std::string_view path) const {
  return (ssl_ctx_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

std::vector<Request> LoopbackServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void LoopbackServer::run() {
  const auto listener = static_cast<Socket>(listen_fd_);
  while (!stop_) {
    if (!readable_soon(listener)) continue;
    const Socket fd = accept_one(listener);
    if (fd != kNoSocket) serve(static_cast<std::intptr_t>(fd));
  }
}

namespace {

// Waits while the client keeps the connection open and sends nothing, or until stop.
void hold_open(Conn& c, const std::atomic<bool>& stop) {
  char buf[512];
  while (!stop) {
    if (!readable_soon(c.fd)) continue;
    if (c.read(buf, sizeof buf) <= 0) return;  // closed, or the receive limit passed
  }
}

// Sleeps up to `d`, waking early at stop.
void pause(std::chrono::milliseconds d, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (!stop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

void LoopbackServer::serve(std::intptr_t socket) {
  const auto fd = static_cast<Socket>(socket);
  set_receive_limit(fd);
  Conn c{fd};
  ++connections_;
  if (ssl_ctx_) {
    c.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(c.ssl, static_cast<int>(fd));
    if (SSL_accept(c.ssl) != 1) {
      ERR_clear_error();
      return;
    }
  }
  for (;;) {
    auto req = read_request(c);
    if (!req) return;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(*req);
    }
    Response res = handler_(*req);
    if (res.silent) return hold_open(c, stop_);
    const std::uint64_t size = res.generated_size ? res.generated_size : res.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    if (!res.no_length) head += "Content-Length: " + std::to_string(size) + "\r\n";
    for (const auto& [k, v] : res.headers) head += k + ": " + v + "\r\n";
    head += res.keep_alive ? "\r\n" : "Connection: close\r\n\r\n";
    if (!c.write_all(head.data(), head.size())) return;
    std::uint64_t send = res.drop_after ? std::min(*res.drop_after, size) : size;
    if (res.stall_after) send = std::min(*res.stall_after, size);
    auto byte = [&](std::uint64_t i) { return res.generated_size ? pattern_byte(i) : res.body[i]; };
    if (res.drip) {
      for (std::uint64_t i = 0; i < send && !stop_; ++i) {
        const char b = byte(i);
        if (!c.write_all(&b, 1)) return;
        pause(*res.drip, stop_);
      }
    } else if (!res.generated_size) {
      if (!c.write_all(res.body.data(), send)) return;
    } else {
      // A whole number of pattern periods, so every chunk starts at offset 0 of the pattern.
      std::string chunk(23 * 11000, '\0');
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern_byte(i);
      for (std::uint64_t sent = 0; sent < send;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), send - sent));
        if (!c.write_all(chunk.data(), n)) return;
        sent += n;
      }
    }
    if (res.stall_after) return hold_open(c, stop_);
    if (!res.extra.empty()) {
      // Once the client has had the answer whole: the bytes come as if from the next one.
      pause(std::chrono::milliseconds(100), stop_);
      if (!c.write_all(res.extra.data(), res.extra.size())) return;
    }
    if (!res.keep_alive) return;
  }
}

#ifdef _WIN32
// The test program cannot run the build machine's openssl: the build made the files
// (make_test_pki.sh) and they are copied from there.
TestPki make_test_pki(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const char* name : {"ca.pem", "server.pem", "server.key"})
    std::filesystem::copy_file(std::filesystem::path(MORVALE_TEST_PKI) / name, dir / name,
                               std::filesystem::copy_options::overwrite_existing);
  const std::string d = dir.string();
  return {d + "/ca.pem", {d + "/server.pem", d + "/server.key"}};
}
#else
TestPki make_test_pki(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::string d = dir.string();
  const std::string script = "bash '" MORVALE_TEST_PKI_SCRIPT "' '" + d + "' >/dev/null 2>&1";
  if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
  return {d + "/ca.pem", {d + "/server.pem", d + "/server.key"}};
}
#endif

#ifdef _WIN32
namespace {
HCERTSTORE user_root() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}
}  // namespace

TrustedCa::TrustedCa(const std::string& ca_cert) {
  std::ifstream in(ca_cert, std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    throw std::runtime_error("the test CA is not PEM");
  der_.assign(size, '\0');
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der_.data()), &size, nullptr, nullptr);
  HCERTSTORE root = user_root();
  const bool ok = root && CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                           reinterpret_cast<const BYTE*>(der_.data()), size,
                                                           CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (root) CertCloseStore(root, 0);
  if (!ok) throw std::runtime_error("the test CA could not be trusted");
}

TrustedCa::~TrustedCa() {
  HCERTSTORE root = user_root();
  if (!root) return;
  PCCERT_CONTEXT mine = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                                     static_cast<DWORD>(der_.size()));
  if (mine) {
    // Deleting frees the found context too.
    if (PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr))
      CertDeleteCertificateFromStore(found);
    // Wine forgets the certificate but keeps its registry entry, which the next process
    // would load again: the entry, named by the SHA-1 thumbprint, goes too.
    BYTE sha1[20];
    DWORD size = sizeof sha1;
    if (CertGetCertificateContextProperty(mine, CERT_SHA1_HASH_PROP_ID, sha1, &size)) {
      std::wstring key = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
      for (DWORD i = 0; i < size; ++i) {
        static const wchar_t hex[] = L"0123456789ABCDEF";
        key += hex[sha1[i] >> 4];
        key += hex[sha1[i] & 15];
      }
      RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    }
    CertFreeCertificateContext(mine);
  }
  CertCloseStore(root, 0);
}

int run_case_in_child(const std::string& test, const std::string& arg) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                      std::wstring(test.begin(), test.end());
  SetEnvironmentVariableA("MORVALE_CHILD_ARG", arg.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA("MORVALE_CHILD_ARG", nullptr);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  // The bound only keeps a broken build from hanging the suite.
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, static_cast<UINT>(-1));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
#else
TrustedCa::TrustedCa(const std::string& ca_cert) { ::setenv("SSL_CERT_FILE", ca_cert.c_str(), 1); }
TrustedCa::~TrustedCa() { ::unsetenv("SSL_CERT_FILE"); }
#endif

}  // namespace app::test
