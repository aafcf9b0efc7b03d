// Preloaded into the application: names under ".stalled.test" are looked up forever,
// as with a name server that never answers; every other name goes to the system.
// Each stalled lookup appends its name to $STALLED_RESOLVER_LOG first.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int stalled(const char *node) {
  static const char suffix[] = ".stalled.test";
  const size_t n = node ? strlen(node) : 0, s = sizeof suffix - 1;
  return n > s && strcmp(node + n - s, suffix) == 0;
}

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res) {
  if (stalled(node)) {
    const char *log = getenv("STALLED_RESOLVER_LOG");
    if (log) {
      const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) {
        char line[512];
        const size_t n = strlen(node) < sizeof line - 1 ? strlen(node) : sizeof line - 2;
        memcpy(line, node, n);
        line[n] = '\n';
        (void)!write(fd, line, n + 1);
        close(fd);
      }
    }
    for (;;) pause();
  }
  int (*real)(const char *, const char *, const struct addrinfo *, struct addrinfo **) =
      (int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **))dlsym(RTLD_NEXT, "getaddrinfo");
  return real(node, service, hints, res);
}
