#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/console.h"

namespace shell {

// SIGPIPE is held back for this write and a pending one is consumed.
void write_stdout(std::string_view text) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  const timespec none{};
  while (sigtimedwait(&pipe_set, nullptr, &none) < 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  std::clearerr(stdout);
}

}  // namespace shell
