#include "painting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace shell::linux_backend {
namespace {

TEST(painting, CpuOnlyWithoutARenderNodeOrWithSoftwareGl) {
  const auto dir = std::filesystem::temp_directory_path() / ("morvale-dri-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(prefer_cpu_painting(dir, nullptr));  // no /dev/dri at all: a machine without a GPU
  std::filesystem::create_directories(dir / "by-path");
  std::ofstream(dir / "card0").put('\n');
  EXPECT_TRUE(prefer_cpu_painting(dir, nullptr));  // a display device alone renders nothing
  std::ofstream(dir / "renderD128").put('\n');
  struct Case {
    const char* software;
    bool cpu;
  };
  for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"1", true},
                      Case{"TRUE", true}, Case{"yes", true}, Case{"false", false}}) {
    SCOPED_TRACE(c.software ? c.software : "(unset)");
    EXPECT_EQ(prefer_cpu_painting(dir, c.software), c.cpu);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shell::linux_backend
