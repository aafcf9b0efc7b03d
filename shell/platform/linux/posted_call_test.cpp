#include "posted_call.h"

#include <sys/mman.h>
#include <unistd.h>

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include "bytes_handover.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace shell::linux_backend {
namespace {

// A memory stream made of the given pieces, as a request body arrives in elements.
GInputStream* stream_of(const std::vector<std::string>& pieces) {
  GInputStream* in = g_memory_input_stream_new();
  for (const auto& p : pieces)
    g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(in), g_memdup2(p.data(), p.size()), gssize(p.size()), g_free);
  return in;
}

TEST(posted_call, BodiesOfEverySizeAreReadWhole) {
  const std::string big(3 << 20, 'b');
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"{\"id\":1}"},
      {std::string(64 * 1024 - 1, 'x')},
      {std::string(256 * 1024, 'y'), "z"},
      {"head", big, std::string("\0\xff", 2), "tail"},
  };
  for (const auto& pieces : cases) {
    std::string whole;
    for (const auto& p : pieces) whole += p;
    SCOPED_TRACE(whole.size());
    GInputStream* in = stream_of(pieces);
    auto text = read_all(in);
    g_object_unref(in);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, whole);
  }
}

TEST(posted_call, AStreamThatFailsGivesNothing) {
  const int fd = open("/", O_RDONLY | O_DIRECTORY);  // reading a folder fails
  ASSERT_GE(fd, 0);
  GInputStream* in = g_unix_input_stream_new(fd, TRUE);
  EXPECT_FALSE(read_all(in));
  g_object_unref(in);
}

TEST(posted_call, HandedOverFilesAreReadWholeOnlyWhenSealed) {
  for (const std::string& text : {std::string(), std::string("{\"id\":1}"), std::string(5 << 20, 'x')}) {
    SCOPED_TRACE(text.size());
    const int fd = make_sealed_memfd(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ASSERT_GE(fd, 0);
    // The writer's offset is the reader's too, and it stands at the end.
    ASSERT_EQ(lseek(fd, 0, SEEK_CUR), off_t(text.size()));
    auto read = read_sealed_file(fd);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, text);
    close(fd);
  }
  // A file the sender could still change or cut short is not read.
  const int open_fd = memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(open_fd, 0);
  ASSERT_EQ(write(open_fd, "{}", 2), 2);
  EXPECT_FALSE(read_sealed_file(open_fd));
  ASSERT_EQ(fcntl(open_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
  EXPECT_FALSE(read_sealed_file(open_fd));
  close(open_fd);
  EXPECT_FALSE(read_sealed_file(-1));
}

TEST(posted_call, OnlyTheExactKeyPasses) {
  const std::string key = random_key();
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(same_key(key.c_str(), key));
  std::string off = key;
  off.back() = off.back() == '0' ? '1' : '0';
  for (const std::string& wrong : {std::string(), key.substr(0, 31), key + "0", off, std::string(32, '0')})
    EXPECT_FALSE(same_key(wrong.c_str(), key)) << wrong;
  EXPECT_FALSE(same_key(nullptr, key));
  std::set<std::string> keys;
  for (int i = 0; i < 16; ++i) keys.insert(random_key());
  EXPECT_EQ(keys.size(), 16u);
}

}  // namespace
}  // namespace shell::linux_backend
