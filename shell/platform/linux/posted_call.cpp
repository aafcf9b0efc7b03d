#include "posted_call.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace shell::linux_backend {

std::string random_key() {
  // libsodium wants its start-up before any other call; repeating it is harmless.
  if (sodium_init() < 0) std::abort();
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  std::string key(sizeof raw * 2 + 1, '\0');
  sodium_bin2hex(key.data(), key.size(), raw, sizeof raw);
  key.pop_back();
  return key;
}

bool same_key(const char* given, const std::string& key) {
  return given && std::strlen(given) == key.size() && sodium_memcmp(given, key.data(), key.size()) == 0;
}

std::optional<std::string> read_all(GInputStream* in) {
  std::string text;
  std::size_t used = 0;
  for (;;) {
    if (text.size() - used < 64 * 1024) text.resize(std::max<std::size_t>(2 * text.size(), 256 * 1024));
    GError* error = nullptr;
    const gssize n = g_input_stream_read(in, text.data() + used, text.size() - used, nullptr, &error);
    if (n < 0) {
      g_error_free(error);
      return std::nullopt;
    }
    if (n == 0) break;
    used += std::size_t(n);
  }
  text.resize(used);
  return text;
}

std::optional<std::string> read_sealed_file(int fd) {
  constexpr int kFixed = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
  const int seals = fcntl(fd, F_GET_SEALS);
  struct stat st;
  if (seals < 0 || (seals & kFixed) != kFixed || fstat(fd, &st) != 0) return std::nullopt;
  std::string text(std::size_t(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pread(fd, text.data() + done, text.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += std::size_t(n);
  }
  return text;
}

}  // namespace shell::linux_backend
