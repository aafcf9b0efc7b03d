#pragma once
// The page side of the socket client, as plain values: what the page asks for and
// what it is handed back. Nothing here touches libsoup or GTK.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/invoke.h"
#include "core/json.h"
#include "core/page_channel.h"
#include "core/result.h"

namespace shell::websocket {

struct ConnectRequest {
  std::string url;
  long long on_message = 0;  // the page's channel callback id
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class Kind { Text, Binary, Ping, Pong, Close };

struct Outgoing {
  Kind kind = Kind::Text;
  std::string text;                    // Text
  std::vector<std::uint8_t> bytes;     // Binary, Ping, Pong
  std::optional<std::uint16_t> code;   // Close; none sends a close without a status
  std::string reason;                  // Close
};

struct SendRequest {
  long long id = 0;
  Outgoing message;
};

// Control frames carry at most this many payload bytes.
inline constexpr std::size_t kMaxControlPayload = 125;

Result<ConnectRequest> parse_connect(const Invoke& call);
Result<SendRequest> parse_send(const Invoke& call);

// Incoming frames as the page's records {type, data}.
json text_message(std::string_view text);
json binary_message(const std::uint8_t* data, std::size_t size);
json pong_message(const std::uint8_t* data, std::size_t size);
// A close without a status code (0 or 1005) has null data.
json close_message(std::uint16_t code, std::string_view reason);

// The script that hands one payload to the page's callback.
std::string deliver_script(long long callback, const json& payload);

// Data frames at least this long reach the page by the bridge's byte route.
inline constexpr std::size_t kByteRouteFrame = 16 * 1024;

// Hands one payload to the page's callback (main thread): through the page's channel,
// in order, when the page has one, else as a script.
void deliver(AppHandle& app, long long callback, const json& payload);
// A Text or Binary frame, as the record text_message or binary_message makes of it; a
// large one goes through the channel as bytes, without being turned into JSON here.
void deliver_frame(AppHandle& app, long long callback, bool text, HeldBytes bytes);

}  // namespace shell::websocket
