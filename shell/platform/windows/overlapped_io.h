#pragma once
#include <windows.h>

// Waiting for one overlapped read or write on a handle opened for overlapped I/O.
namespace shell::windows {

struct OverlappedIo {
  DWORD done = 0;               // bytes moved
  DWORD error = ERROR_SUCCESS;  // the failure, if any
  bool timed_out = false;       // cancelled at the time limit; nothing moved
};

// `started` is what ReadFile or WriteFile returned for `ov`, with the thread's last
// error still theirs. A read of a message longer than its buffer is a success that
// moved the buffer's worth: the rest of the message is there for the next read.
OverlappedIo finish_overlapped(HANDLE handle, OVERLAPPED& ov, BOOL started, DWORD timeout_ms);

}  // namespace shell::windows
