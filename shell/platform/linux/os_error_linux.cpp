#include "core/os_error.h"

#include <cstring>

namespace shell {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  std::string text = msg ? msg : "Unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace shell
