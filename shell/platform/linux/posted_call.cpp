#include "posted_call.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>

namespace shell::linux_backend {

std::string random_key() {
  std::uint8_t raw[16];
  for (std::size_t done = 0; done < sizeof raw;) {
    const ssize_t n = getrandom(raw + done, sizeof raw - done, 0);
    if (n > 0) done += std::size_t(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (auto b : raw) key += {kHex[b >> 4], kHex[b & 15]};
  return key;
}

bool same_key(const char* given, const std::string& key) {
  if (!given || std::strlen(given) != key.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ key[i]);
  return diff == 0;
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
