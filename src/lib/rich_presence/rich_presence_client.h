#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace app {

// Move-only owner of a file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Frame opcodes of Discord's local RPC.
enum class RpcOpcode : std::uint32_t { handshake = 0, frame = 1 };

// One frame: 4-byte little-endian opcode, 4-byte little-endian payload length, payload.
std::string encode_rpc_frame(RpcOpcode opcode, std::string_view payload);

// Where Discord's local sockets may be, in the order they are tried: discord-ipc-0..9
// in $XDG_RUNTIME_DIR, then $TMPDIR, $TMP, $TEMP (each when set and not empty) and
// /tmp. Every directory is tried in turn, not only the first one that is set: a
// runtime folder being set says nothing about whether Discord put its socket there.
std::vector<std::filesystem::path> rpc_socket_candidates();

// Client of Discord's local RPC socket. Created without a connection; connect()
// opens it once and it stays open for the client's lifetime.
class RichPresenceClient {
 public:
  // How long connect() waits for Discord's answer to the handshake, so that a peer
  // holding the socket open without answering cannot stall start-up.
  static constexpr std::chrono::milliseconds kAnswerLimit{2000};

  explicit RichPresenceClient(std::string application_id) : application_id_(std::move(application_id)) {}

  const std::string& application_id() const { return application_id_; }
  bool connected() const { return static_cast<bool>(fd_); }

  // Opens the first candidate socket that accepts, sends the handshake and reads one
  // answer frame whole (it must be JSON; its opcode and content are not examined).
  // Any failure closes the socket again.
  shell::Result<> connect(std::chrono::milliseconds answer_limit = kAnswerLimit);

  // Sends one SET_ACTIVITY frame; Discord's reply is not read. Empty texts are sent
  // as empty strings. Failures carry the text the page is shown.
  shell::Result<> set_activity(const std::string& details, const std::string& state,
                               const std::string& large_image, const std::string& large_text);

 private:
  shell::Result<> write_all(std::string_view bytes);

  std::string application_id_;
  UniqueFd fd_;
};

// Start-up's connection: a client for the configured application id, connected, or
// nothing when Discord cannot be reached. Failures are dropped silently.
std::optional<RichPresenceClient> connect_rich_presence();

// A fresh random RFC 4122 version-4 id, lower-case, 36 characters.
std::string random_uuid_v4();

}  // namespace app
