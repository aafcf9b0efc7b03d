#include "bytes_handover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace shell::linux_backend {
namespace {

std::vector<std::uint8_t> read_back(int fd) {
  std::vector<std::uint8_t> out(1 << 16);
  const ssize_t n = pread(fd, out.data(), out.size(), 0);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

// The web process reads the file after we let go of it: nothing may change it.
TEST(bytes_handover, SealedMemfdHoldsTheBytesAndRefusesChange) {
  for (const std::string& text : {std::string(), std::string("\x00\xff\x7f", 3), std::string(40000, 'x')}) {
    SCOPED_TRACE(text.size());
    const std::vector<std::uint8_t> data(text.begin(), text.end());
    const int fd = make_sealed_memfd(data.data(), data.size());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_back(fd), data);
    const int seals = fcntl(fd, F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(data.size() + 1)), -1);
    EXPECT_EQ(errno, EPERM);
    if (!data.empty()) {
      EXPECT_EQ(ftruncate(fd, 0), -1);
      EXPECT_EQ(errno, EPERM);
    }
    EXPECT_EQ(pwrite(fd, "y", 1, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, 0), -1);  // no one may take the seals off again
    EXPECT_EQ(read_back(fd), data);
    close(fd);
  }
}

}  // namespace
}  // namespace shell::linux_backend
