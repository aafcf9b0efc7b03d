#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

// The byte stream to Discord's local client, one implementation per platform:
// Unix sockets (rpc_pipe_linux.cpp) or named pipes (rpc_pipe_windows.cpp).
namespace app {

// Where Discord's local endpoints may be, in the order they are tried.
// Linux: discord-ipc-0..9 in $XDG_RUNTIME_DIR, then $TMPDIR, $TMP, $TEMP (each when set
// and not empty) and /tmp. Every directory is tried in turn, not only the first one that
// is set: a runtime folder being set says nothing about whether Discord put its socket there.
// Windows: the named pipes \\?\pipe\discord-ipc-0..9.
std::vector<std::filesystem::path> rpc_socket_candidates();

// What a write fails with when Discord has stopped taking what is sent.
inline constexpr std::string_view kNotReadingText = "Discord is not reading: the connection is closed";

// One open connection; move-only, closed when destroyed.
class RpcPipe {
 public:
  RpcPipe() = default;
  RpcPipe(RpcPipe&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  RpcPipe& operator=(RpcPipe&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
  }
  RpcPipe(const RpcPipe&) = delete;
  RpcPipe& operator=(const RpcPipe&) = delete;
  ~RpcPipe() { close(); }

  // The first candidate that accepts, or a closed pipe when none does.
  static RpcPipe open_first();

  explicit operator bool() const { return handle_ != kClosed; }
  void close();

  // Failures carry the system's error text. A peer that has not taken every byte by the
  // deadline fails the write and the pipe is closed: a frame cut short leaves nothing
  // that could be sent after it.
  shell::Result<> write_all(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  // Appends exactly n bytes to out, giving up at the deadline. The buffer grows as data
  // arrives, so a header claiming a huge payload costs only what the peer actually sends.
  shell::Result<> read_exact(std::string& out, std::size_t n, std::chrono::steady_clock::time_point deadline);

 private:
  static constexpr std::intptr_t kClosed = -1;  // also INVALID_HANDLE_VALUE
  explicit RpcPipe(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;  // a descriptor or a HANDLE
};

// The id Discord shows the activity for.
std::int64_t current_process_id();

}  // namespace app
