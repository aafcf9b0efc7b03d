#include <cstdio>

#include "core/console.h"

namespace shell {

// No signal comes of a closed pipe here: the write fails and the error is cleared.
void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::clearerr(stdout);
}

}  // namespace shell
