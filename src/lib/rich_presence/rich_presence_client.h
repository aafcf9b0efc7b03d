#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "core/rpc_pipe.h"

namespace app {

// Frame opcodes of Discord's local RPC.
enum class RpcOpcode : std::uint32_t { handshake = 0, frame = 1 };

// One frame: 4-byte little-endian opcode, 4-byte little-endian payload length, payload.
std::string encode_rpc_frame(RpcOpcode opcode, std::string_view payload);

// Client of Discord's local RPC endpoint. Created without a connection; connect()
// opens it once and it stays open for the client's lifetime.
class RichPresenceClient {
 public:
  // How long connect() waits for Discord's answer to the handshake, so that a peer
  // holding the socket open without answering cannot stall start-up.
  static constexpr std::chrono::milliseconds kAnswerLimit{2000};
  // How long a frame may wait for Discord to take it. A Discord that stops reading
  // would otherwise hold the writer for good once the pipe's buffer is full.
  static constexpr std::chrono::milliseconds kWriteLimit{2000};

  explicit RichPresenceClient(std::string application_id) : application_id_(std::move(application_id)) {}

  const std::string& application_id() const { return application_id_; }
  bool connected() const { return static_cast<bool>(pipe_); }

  // Opens the first candidate endpoint that accepts, sends the handshake and reads one
  // answer frame whole (it must be JSON; its opcode and content are not examined).
  // Any failure closes it again.
  shell::Result<> connect(std::chrono::milliseconds answer_limit = kAnswerLimit);

  // Sends one SET_ACTIVITY frame; Discord's reply is not read. Empty texts are sent
  // as empty strings. Failures carry the text the page is shown. A frame that Discord
  // has not taken within kWriteLimit fails and closes the connection (connected()
  // is false afterwards).
  shell::Result<> set_activity(const std::string& details, const std::string& state,
                               const std::string& large_image, const std::string& large_text);

 private:
  std::string application_id_;
  RpcPipe pipe_;
};

// Start-up's connection: a client for the configured application id, connected, or
// nothing when Discord cannot be reached. Failures are dropped silently.
std::optional<RichPresenceClient> connect_rich_presence();

// A fresh random RFC 4122 version-4 id, lower-case, 36 characters.
std::string random_uuid_v4();

}  // namespace app
