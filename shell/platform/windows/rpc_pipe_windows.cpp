// Discord's local endpoints on Windows are named pipes. The pipe is opened for
// overlapped I/O so that waiting for the handshake's answer can end at a deadline.
#include <windows.h>

#include <algorithm>

#include "core/os_error.h"
#include "core/rpc_pipe.h"
#include "overlapped_io.h"

namespace app {
namespace {

using shell::windows::finish_overlapped;

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// A read on a pipe whose server has gone: 109 on Windows, 233 under Wine.
bool is_closed(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED; }

struct Event {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Event() {
    if (h) CloseHandle(h);
  }
};

}  // namespace

std::vector<std::filesystem::path> rpc_socket_candidates() {
  std::vector<std::filesystem::path> out;
  for (int i = 0; i < 10; ++i) out.push_back(L"\\\\?\\pipe\\discord-ipc-" + std::to_wstring(i));
  return out;
}

RpcPipe RpcPipe::open_first() {
  for (const auto& name : rpc_socket_candidates()) {
    // Whoever serves the pipe may learn who we are, but never act as us.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h != INVALID_HANDLE_VALUE) return RpcPipe(reinterpret_cast<std::intptr_t>(h));
  }
  return {};
}

void RpcPipe::close() {
  if (handle_ != kClosed) CloseHandle(as_handle(handle_));
  handle_ = kClosed;
}

shell::Result<> RpcPipe::write_all(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  Event ev;
  if (!ev.h) return shell::fail(shell::os_error_text(static_cast<int>(GetLastError())));
  while (!bytes.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      close();
      return shell::fail(std::string(kNotReadingText));
    }
    OVERLAPPED ov{};
    ov.hEvent = ev.h;
    ResetEvent(ev.h);
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const BOOL ok = WriteFile(as_handle(handle_), bytes.data(), chunk, nullptr, &ov);
    const auto io = finish_overlapped(as_handle(handle_), ov, ok, static_cast<DWORD>(left.count()));
    if (io.timed_out) {
      close();
      return shell::fail(std::string(kNotReadingText));
    }
    if (io.error != ERROR_SUCCESS) return shell::fail(shell::os_error_text(static_cast<int>(io.error)));
    bytes.remove_prefix(io.done);
  }
  return {};
}

shell::Result<> RpcPipe::read_exact(std::string& out, std::size_t n, std::chrono::steady_clock::time_point deadline) {
  Event ev;
  if (!ev.h) return shell::fail(shell::os_error_text(static_cast<int>(GetLastError())));
  char chunk[4096];
  while (n > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return shell::fail("no answer from Discord in time");
    OVERLAPPED ov{};
    ov.hEvent = ev.h;
    ResetEvent(ev.h);
    const BOOL ok = ReadFile(as_handle(handle_), chunk, static_cast<DWORD>(std::min(n, sizeof chunk)), nullptr, &ov);
    const auto io = finish_overlapped(as_handle(handle_), ov, ok, static_cast<DWORD>(left.count()));
    if (io.timed_out) return shell::fail("no answer from Discord in time");
    if (is_closed(io.error)) return shell::fail("Discord closed the connection");
    if (io.error != ERROR_SUCCESS) return shell::fail(shell::os_error_text(static_cast<int>(io.error)));
    if (io.done == 0) return shell::fail("Discord closed the connection");
    out.append(chunk, io.done);
    n -= io.done;
  }
  return {};
}

std::int64_t current_process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

}  // namespace app
