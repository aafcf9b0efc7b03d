#include "overlapped_io.h"

namespace shell::windows {

OverlappedIo finish_overlapped(HANDLE handle, OVERLAPPED& ov, BOOL started, DWORD timeout_ms) {
  OverlappedIo io;
  if (!started) {
    const DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING && e != ERROR_MORE_DATA) return io.error = e, io;
    if (e == ERROR_IO_PENDING && WaitForSingleObject(ov.hEvent, timeout_ms) == WAIT_TIMEOUT) {
      CancelIoEx(handle, &ov);
      GetOverlappedResult(handle, &ov, &io.done, TRUE);
      io.done = 0;
      io.timed_out = true;
      return io;
    }
  }
  if (!GetOverlappedResult(handle, &ov, &io.done, FALSE)) {
    if (const DWORD e = GetLastError(); e != ERROR_MORE_DATA) io.error = e;
  }
  return io;
}

}  // namespace shell::windows
