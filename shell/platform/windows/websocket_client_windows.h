#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

// One WebSocket connection on WinHTTP's WebSocket API: the connect and the reading run
// on a thread of the connection's own (WinHTTP's calls wait), sends come from any thread.
namespace shell::websocket {

struct SocketEvents {
  std::function<void(std::string)> text;
  std::function<void(std::vector<std::uint8_t>)> binary;
  // The peer's close frame: its status (none for a close without one) and reason.
  std::function<void(std::optional<std::uint16_t>, std::string)> closed;
  // The connection broke without a close frame, with the system's text.
  std::function<void(std::string)> failed;
};

class WinhttpSocket {
 public:
  ~WinhttpSocket();
  // Opens ws:// or wss:// `url` with the extra request headers; `connected` runs on the
  // connection's thread with the socket or the failure's text, then the events follow.
  static void connect(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                      SocketEvents events,
                      std::function<void(Result<std::shared_ptr<WinhttpSocket>>)> connected);

  Result<> send_text(const std::string& text);
  Result<> send_binary(const std::vector<std::uint8_t>& bytes);
  // Starts the closing handshake; `closed` follows when the peer answers.
  Result<> close(std::optional<std::uint16_t> code, const std::string& reason);
  // Ends the connection at once, without waiting for the peer.
  void abandon();

  struct State;

 private:
  explicit WinhttpSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}
  bool open_for_sending();
  std::shared_ptr<State> state_;
};

}  // namespace shell::websocket
