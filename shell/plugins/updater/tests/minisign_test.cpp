// Signature checks of update packages, with keys made for the run.
#include <gtest/gtest.h>

#include "minisign.h"
#include "minisign_fixture.h"

namespace shell::updater::test {
namespace {

// The literal is split because "\x7fELF" would read the E as part of the hex escape.
const std::vector<std::uint8_t> kPackage = bytes("\x7f" "ELF the new version, 1.0.1");

// index is zero-based and unchecked. Only newline-terminated lines are kept, so a trailing piece
// without "\n" is dropped, and every line is written back with "\n".
std::string replace_line(const std::string& file, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = file.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(file.substr(at, nl - at));
  lines[index] = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, KeySettingIsTheWrappedKeyFile) {
  const auto key = TestKey::make();
  // The key file is a 39-character comment prefix, 16 hex digits, a newline, 56 Base64 characters
  // and a newline: 113 bytes, whose Base64 is 38 × 4 = 152 characters.
  EXPECT_EQ(key.setting().size(), 152u);
  auto parsed = parse_public_key(key.setting());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->key_id, key.id);
  EXPECT_TRUE(parse_public_key(key.public_file()));  // the bare file works as well
}

TEST(Minisign, GoodSignaturesVerifyInBothForms) {
  const auto key = TestKey::make();
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    // Both Base64 and plain text are accepted in either form.
    EXPECT_TRUE(verify_package(key.setting(), key.signature(kPackage, prehashed), kPackage));
    // The signature file given as text rather than Base64.
    EXPECT_TRUE(verify_package(key.setting(), key.signature_file(kPackage, prehashed), kPackage));
    auto sig = parse_signature(key.signature(kPackage, prehashed));
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->prehashed, prehashed);
  }
  const std::vector<std::uint8_t> empty;
  // Empty data still has a digest to sign, so an empty package verifies in the default prehashed
  // form.
  EXPECT_TRUE(verify_package(key.setting(), key.signature(empty), empty));
}

TEST(Minisign, RefusesWhatTheKeyDidNotSign) {
  const auto key = TestKey::make();
  auto other = TestKey::make();
  auto impostor = TestKey::make();
  // Matching the configured id but holding another key gives "does not match", not "another key":
  // the id alone decides the second message.
  impostor.id = key.id;  // claims the configured key's id
  auto tampered = kPackage;
  // Flipping only the lowest bit of the last byte must already break verification.
  tampered.back() ^= 1;
  const std::string mismatch = "signature verification failed: the package does not match its signature";
  struct Case {
    const char* name;
    std::string pubkey, signature;
    std::vector<std::uint8_t> data;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"tampered package, prehashed", key.setting(), key.signature(kPackage, true), tampered, mismatch},
      {"tampered package, legacy", key.setting(), key.signature(kPackage, false), tampered, mismatch},
      {"truncated package", key.setting(), key.signature(kPackage), {kPackage.begin(), kPackage.end() - 1}, mismatch},
      {"another key", key.setting(), other.signature(kPackage), kPackage,
       "signature verification failed: the package was signed with another key"},
      {"another key under the same id", key.setting(), impostor.signature(kPackage), kPackage, mismatch},
      {"trusted comment changed",
       key.setting(),
       base64(replace_line(key.signature_file(kPackage), 2, "trusted comment: timestamp:1\tfile:other")),
       kPackage,
       "signature verification failed: the trusted comment does not match its signature"},
  };
  for (const auto& c : cases) {
    auto r = verify_package(c.pubkey, c.signature, c.data);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(Minisign, MalformedFilesAreRefusedBeforeAnyCheck) {
  const auto key = TestKey::make();
  const std::string good = key.signature_file(kPackage);
  const std::string wrong_alg = [&] {
    // "Ex" instead of "ED": the same bytes with an unknown algorithm.
    std::vector<std::uint8_t> line(74, 0);
    line[0] = 'E', line[1] = 'x';
    return replace_line(good, 1, base64(line));
  }();
  struct Case {
    const char* name;
    std::string signature;
    std::string error_start;
  };
  // Dropping the first line and appending "extra" still gives four lines, yet the same error
  // follows, so the line count alone is not what is checked. Length problems on the signature line
  // are reported before the algorithm.
  const std::vector<Case> cases = {
      {"empty", "", "invalid signature: expected four lines"},
      {"not Base64 and no comment", "%%%not a signature%%%", "invalid signature: expected four lines"},
      {"trusted comment missing", base64(good.substr(0, good.find("trusted comment:"))), "invalid signature: expected four lines"},
      {"untrusted comment missing", base64(good.substr(good.find('\n') + 1) + "extra\n"), "invalid signature: expected four lines"},
      {"signature line not Base64", base64(replace_line(good, 1, "!!!!")), "invalid signature: the signature line is malformed"},
      {"signature line too short", base64(replace_line(good, 1, base64(bytes("EDshort")))), "invalid signature: the signature line is malformed"},
      {"unknown algorithm", base64(wrong_alg), "invalid signature: unsupported algorithm"},
      {"global signature malformed", base64(replace_line(good, 3, base64(bytes("short")))), "invalid signature: the trusted comment's signature is malformed"},
  };
  for (const auto& c : cases) {
    auto r = verify_package(key.setting(), c.signature, kPackage);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << c.name << ": " << r.error();
  }

  // An empty setting, plain text, and a key file whose key line is far too short all fail in key
  // parsing, before the signature is looked at.
  for (const std::string& pubkey : {std::string(), std::string("not a key"), base64("untrusted comment: x\nAAAA\n")}) {
    auto r = verify_package(pubkey, key.signature(kPackage), kPackage);
    ASSERT_FALSE(r) << pubkey;
    EXPECT_TRUE(r.error().starts_with("invalid public key")) << r.error();
  }
}

}  // namespace
}  // namespace shell::updater::test
