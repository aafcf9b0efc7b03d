// Packages signed by the minisign tool itself, so the checks hold against the files a
// maker really publishes and not only against signatures made the same way as here.
// The build signs them (minisign_fixtures.cmake), so they are verified wherever the
// tests run, also where the tool cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "minisign.h"
#include "minisign_fixture.h"

namespace shell::updater::test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class MinisignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(dir_ / "other.minisig")) << dir_;
    package_ = slurp(dir_ / "morvale");
    ASSERT_EQ(package_, std::string("\x7f" "ELF", 4) + std::string(100000, 'm'));
    setting_ = base64(slurp(dir_ / "key.pub"));
  }

  // As the manifest carries it.
  std::string signature(const char* name) const { return base64(slurp(dir_ / name)); }

  const fs::path dir_ = MINISIGN_FIXTURES;
  std::string package_;
  std::string setting_;
};

TEST_F(MinisignTool, ItsKeyAndSignaturesVerifyAndEveryAlterationIsRefused) {
  EXPECT_EQ(setting_.size(), 152u);
  const auto data = bytes(package_);
  for (const char* name : {"prehashed.minisig", "legacy.minisig"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(verify_package(setting_, signature(name), data));
    EXPECT_TRUE(verify_package(slurp(dir_ / "key.pub"), slurp(dir_ / name), data));  // as plain text, too
  }
  ASSERT_TRUE(parse_signature(signature("prehashed.minisig"))->prehashed);
  ASSERT_FALSE(parse_signature(signature("legacy.minisig"))->prehashed);

  auto altered = data;
  altered[altered.size() / 2] ^= 0x20;
  const std::string sig = slurp(dir_ / "prehashed.minisig");
  std::string comment = sig;
  comment.replace(comment.find("morvale 1.0.1"), 13, "morvale 9.9.9");
  struct Case {
    const char* name;
    std::string signature;
    std::vector<std::uint8_t> data;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"one byte changed, prehashed", signature("prehashed.minisig"), altered, "signature verification failed: the package does not match"},
      {"one byte changed, legacy", signature("legacy.minisig"), altered, "signature verification failed: the package does not match"},
      {"one byte short", signature("prehashed.minisig"), {data.begin(), data.end() - 1}, "signature verification failed: the package does not match"},
      {"another key's signature", signature("other.minisig"), data, "signature verification failed: the package was signed with another key"},
      {"trusted comment changed", base64(comment), data, "signature verification failed: the trusted comment does not match"},
      {"signature file cut short", base64(sig.substr(0, sig.size() / 2)), data, "invalid signature"},
      {"Base64 cut short", signature("prehashed.minisig").substr(0, 200), data, "invalid signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = verify_package(setting_, c.signature, c.data);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
  }
}

}  // namespace
}  // namespace shell::updater::test
