// Loopback peers for the WinHTTP client's tests, each on a port the system picks.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace app::test {

struct Request {
  std::string line;  // "GET /x HTTP/1.1"
  std::map<std::string, std::string> headers;  // names in lower case
};

// A listening socket on 127.0.0.1 and a port of its own.
class Listener {
 public:
  Listener() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int len = sizeof a;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    EXPECT_EQ(listen(socket_, 64), 0);
  }
  void close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  ~Listener() { close(); }
  SOCKET socket() const { return socket_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string origin() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
};

// Sends all of `bytes`, or gives up once the peer has taken nothing for `stall`: a
// client that stopped reading without closing (a transfer its sink ended) must not
// hold up the connections after it.
inline bool send_all(SOCKET s, std::string_view bytes, std::chrono::milliseconds stall = std::chrono::seconds(3)) {
  u_long nonblocking = 1;
  ioctlsocket(s, FIONBIO, &nonblocking);
  while (!bytes.empty()) {
    const int n = send(s, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 16)), 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(stall).count();
    timeval wait{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
    if (select(0, nullptr, &writable, nullptr, &wait) != 1) return false;
  }
  return true;
}

// Reads until the peer closes, or until it has sent nothing for `stall`.
inline void drain(SOCKET s, std::chrono::milliseconds stall = std::chrono::seconds(3)) {
  char buf[4096];
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(stall).count();
    timeval wait{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) return;
    const int n = recv(s, buf, sizeof buf, 0);
    if (n > 0) continue;
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    return;
  }
}

// What a client sent up to the end of its request head (or until it stopped sending).
inline std::string read_head(SOCKET c) {
  std::string raw;
  char buf[4096];
  while (raw.find("\r\n\r\n") == std::string::npos) {
    const int n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, n);
  }
  return raw;
}

// Answers each connection with what `route` says; one request per connection.
class LoopbackServer {
 public:
  using Route = std::function<std::string(const Request&)>;
  explicit LoopbackServer(Route route) : route_(std::move(route)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    listener_.close();
    thread_.join();
  }
  std::string url(const std::string& path) const { return listener_.url(path); }
  std::string origin() const { return listener_.origin(); }
  std::vector<Request> requests() {
    std::lock_guard g(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      SOCKET c = accept(listener_.socket(), nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      const std::string raw = read_head(c);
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
      if (send_all(c, answer)) {
        shutdown(c, SD_SEND);
        drain(c);
      }
      closesocket(c);
    }
  }

  Listener listener_;
  Route route_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Request> requests_;
};

// Accepts every connection, sends `prefix` (nothing by default) and then nothing more
// until it is told to hang up.
class StallingServer {
 public:
  explicit StallingServer(std::string prefix = {}) : prefix_(std::move(prefix)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~StallingServer() {
    listener_.close();
    thread_.join();
    hang_up();
  }
  std::string url(const std::string& path) const { return listener_.url(path); }
  // Waits (a bounded while) until n connections have come in.
  bool wait_for_connections(std::size_t n) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return connections_.size() >= n; });
  }
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  void hang_up() {
    std::lock_guard lock(mutex_);
    for (SOCKET c : connections_) closesocket(c);
    connections_.clear();
  }

 private:
  void serve() {
    for (;;) {
      SOCKET c = accept(listener_.socket(), nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      if (!prefix_.empty()) send(c, prefix_.data(), static_cast<int>(prefix_.size()), 0);
      {
        std::lock_guard lock(mutex_);
        connections_.push_back(c);
      }
      arrived_.notify_all();
    }
  }

  Listener listener_;
  std::string prefix_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<SOCKET> connections_;
};

// Calls until `ready` holds or a generous bound passes; the bound only keeps a broken
// build from hanging the suite.
inline bool eventually(const std::function<bool()>& ready,
                       std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace app::test
