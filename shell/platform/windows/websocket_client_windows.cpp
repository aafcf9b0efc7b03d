#include "websocket_client_windows.h"

#include <windows.h>
// after windows.h, which it needs
#include <winhttp.h>

#include <mutex>
#include <thread>

#include "url_target_windows.h"
#include "wide_text.h"
#include "winhttp_handle.h"

namespace shell::websocket {

using app::winhttp::error_text;
using app::winhttp::Handle;
using windows::narrow;
using windows::widen;

struct WinhttpSocket::State {
  Handle session, connection, request, socket;
  std::mutex send_mu;  // one send at a time, as WinHTTP asks
  std::mutex handle_mu;
  bool abandoned = false;
};

namespace {

// Large enough for any message the service sends.
constexpr std::size_t kMaxIncoming = 64u * 1024 * 1024;

Result<> failure(const char* what, DWORD code) { return fail(std::string(what) + error_text(code)); }

// The upgrade, on the connection's thread: the request, its answer and the switch.
Result<> open(WinhttpSocket::State& s, const std::string& url,
              const std::vector<std::pair<std::string, std::string>>& headers) {
  const std::string http = url.starts_with("wss:") ? "https:" + url.substr(4) : "http:" + url.substr(3);
  auto target = app::winhttp::target_of(widen(http), http);
  if (!target) return fail("websocket connection error: invalid URL");
  s.session.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  if (!s.session) return failure("websocket connection error: ", GetLastError());
  s.connection.reset(WinHttpConnect(s.session.get(), target->host.c_str(), target->port, 0));
  if (!s.connection) return failure("websocket connection error: ", GetLastError());
  s.request.reset(WinHttpOpenRequest(s.connection.get(), L"GET", target->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, target->https ? WINHTTP_FLAG_SECURE : 0));
  if (!s.request) return failure("websocket connection error: ", GetLastError());
  if (!WinHttpSetOption(s.request.get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
    return failure("websocket connection error: ", GetLastError());
  std::wstring extra;
  for (const auto& [name, value] : headers) extra += widen(name) + L": " + widen(value) + L"\r\n";
  if (!WinHttpSendRequest(s.request.get(), extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                          static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(s.request.get(), nullptr))
    return failure("websocket connection error: ", GetLastError());
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(s.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status != 101)
    return fail("websocket connection error: HTTP error: " + std::to_string(status) + " (the server did not switch protocols)");
  s.socket.reset(WinHttpWebSocketCompleteUpgrade(s.request.get(), 0));
  if (!s.socket) return failure("websocket connection error: ", GetLastError());
  s.request.reset();
  return {};
}

// Reads messages until the close frame or a failure; fragments are joined.
void read_loop(const std::shared_ptr<WinhttpSocket::State>& s, const SocketEvents& events) {
  std::vector<std::uint8_t> message, buf(64 * 1024);
  HINTERNET socket = s->socket.get();
  for (;;) {
    DWORD got = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
    const DWORD e = WinHttpWebSocketReceive(socket, buf.data(), static_cast<DWORD>(buf.size()), &got, &type);
    if (e != ERROR_SUCCESS) {
      std::lock_guard lock(s->handle_mu);
      if (!s->abandoned && events.failed) events.failed("websocket error: " + error_text(e));
      return;
    }
    {
      std::lock_guard lock(s->handle_mu);
      if (s->abandoned) return;
    }
    if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
      USHORT code = 0;
      BYTE reason[123];
      DWORD length = 0;
      WinHttpWebSocketQueryCloseStatus(socket, &code, reason, sizeof reason, &length);
      // Answer the peer's close if we did not start it.
      WinHttpWebSocketShutdown(socket, code == WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS ? 1000 : code, nullptr, 0);
      if (events.closed)
        events.closed(code == WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS ? std::nullopt : std::optional<std::uint16_t>(code),
                      std::string(reinterpret_cast<char*>(reason), length));
      return;
    }
    message.insert(message.end(), buf.begin(), buf.begin() + got);
    if (message.size() > kMaxIncoming) {
      if (events.failed) events.failed("websocket error: message too large");
      return;
    }
    if (type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE || type == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE)
      continue;
    if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
      if (events.text) events.text(std::string(message.begin(), message.end()));
    } else if (events.binary) {
      events.binary(std::move(message));
    }
    message.clear();
  }
}

}  // namespace

void WinhttpSocket::connect(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                            SocketEvents events,
                            std::function<void(Result<std::shared_ptr<WinhttpSocket>>)> connected) {
  auto state = std::make_shared<State>();
  std::thread([state, url, headers, events = std::move(events), connected = std::move(connected)] {
    if (auto opened = open(*state, url, headers); !opened) {
      state->session.reset();
      return connected(std::unexpected(opened.error()));
    }
    connected(std::shared_ptr<WinhttpSocket>(new WinhttpSocket(state)));
    read_loop(state, events);
  }).detach();
}

WinhttpSocket::~WinhttpSocket() { abandon(); }

bool WinhttpSocket::open_for_sending() {
  std::lock_guard lock(state_->handle_mu);
  return !state_->abandoned;
}

Result<> WinhttpSocket::send_text(const std::string& text) {
  std::lock_guard lock(state_->send_mu);
  if (!open_for_sending()) return fail("websocket send error: the connection is closed");
  const DWORD e = WinHttpWebSocketSend(state_->socket.get(), WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                       const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
  if (e != ERROR_SUCCESS) return failure("websocket send error: ", e);
  return {};
}

Result<> WinhttpSocket::send_binary(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(state_->send_mu);
  if (!open_for_sending()) return fail("websocket send error: the connection is closed");
  const DWORD e = WinHttpWebSocketSend(state_->socket.get(), WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE,
                                       const_cast<std::uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  if (e != ERROR_SUCCESS) return failure("websocket send error: ", e);
  return {};
}

Result<> WinhttpSocket::close(std::optional<std::uint16_t> code, const std::string& reason) {
  std::lock_guard lock(state_->send_mu);
  if (!open_for_sending()) return fail("websocket send error: the connection is closed");
  const USHORT status = code.value_or(WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS);
  const DWORD e = WinHttpWebSocketShutdown(state_->socket.get(), status,
                                           code && !reason.empty() ? const_cast<char*>(reason.data()) : nullptr,
                                           code ? static_cast<DWORD>(reason.size()) : 0);
  if (e != ERROR_SUCCESS) return failure("websocket send error: ", e);
  return {};
}

void WinhttpSocket::abandon() {
  std::lock_guard lock(state_->handle_mu);
  if (state_->abandoned) return;
  state_->abandoned = true;
  // The peer is told we are going away, but its answer is not waited for: the
  // application may be closing. Nothing more is reported from this connection.
  if (state_->socket) WinHttpWebSocketShutdown(state_->socket.get(), 1001, nullptr, 0);
}

}  // namespace shell::websocket
