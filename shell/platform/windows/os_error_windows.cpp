#include <windows.h>

#include "core/os_error.h"
#include "wide_text.h"

namespace shell {

std::string os_error_text(int code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n ? windows::narrow({buf, n}) : "Unknown error";
  if (buf) LocalFree(buf);
  // System messages end in a line break, which the page must not see.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace shell
