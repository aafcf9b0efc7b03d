#include <sys/utsname.h>

#include <cstdlib>

#include "plugins/os/os_info.h"

namespace shell {

OsFacts os_facts() {
  OsFacts f{"unix", "linux", "", {}, std::nullopt};
  if (utsname u{}; uname(&u) == 0) f.version = u.release;
  // The same precedence as the C library: LC_ALL, then LC_MESSAGES, then LANG.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) {
      f.locale = bcp47_locale(v);
      break;
    }
  return f;
}

}  // namespace shell
