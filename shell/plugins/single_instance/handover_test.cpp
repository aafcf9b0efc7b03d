#include "handover.h"

#include <gtest/gtest.h>

namespace shell::single_instance {
namespace {

using namespace std::string_literals;

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(handover, text_is_cwd_then_args_joined_with_bars_and_a_final_nul) {
  EXPECT_EQ(handover_text("/home/u", {"/usr/bin/morvale", "mrvl://anime?id=5"}),
            "/home/u|/usr/bin/morvale|mrvl://anime?id=5\0"s);
  EXPECT_EQ(handover_text("", {"/usr/bin/morvale"}), "|/usr/bin/morvale\0"s);
  const std::string framed = frame(kHandoverKind, handover_text("/", {"p"}));
  ASSERT_EQ(framed.size(), kFrameHeader + 4);
  const auto h = read_header(std::span<const std::uint8_t, kFrameHeader>(bytes(framed).first<kFrameHeader>()));
  EXPECT_EQ(h.kind, 1542u);
  EXPECT_EQ(h.length, 4u) << "the length counts the final NUL";
}

TEST(handover, records_split_at_every_bar_after_lossy_decoding) {
  struct Case {
    const char* name;
    std::string data;
    std::string cwd;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"plain", handover_text("/home/u", {"/bin/m", "mrvl://a"}), "/home/u", {"/bin/m", "mrvl://a"}},
      {"empty working folder", handover_text("", {"/bin/m"}), "", {"/bin/m"}},
      {"a bar inside an argument splits it", handover_text("/w", {"/bin/m", "mrvl://a|b"}), "/w",
       {"/bin/m", "mrvl://a", "b"}},
      {"a bar inside the working folder too", handover_text("/a|b", {"/bin/m"}), "/a", {"b", "/bin/m"}},
      {"empty arguments stay", handover_text("/w", {"/bin/m", "", "x"}), "/w", {"/bin/m", "", "x"}},
      {"text ends at the first NUL", "/w|/bin/m\0junk|more"s, "/w", {"/bin/m"}},
      {"no NUL at all", "/w|/bin/m", "/w", {"/bin/m"}},
      {"no bar: only a working folder", "/w\0"s, "/w", {}},
      {"invalid UTF-8 becomes U+FFFD", "/w|/bin/m|\xff" "a\xC3|\xE2\x82\0"s, "/w",
       {"/bin/m", "\xEF\xBF\xBD" "a\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
      {"well-formed non-ASCII stays", handover_text("/дом", {"/bin/m", "mrvl://тайтл"}), "/дом",
       {"/bin/m", "mrvl://тайтл"}},
  };
  for (const auto& c : cases) {
    auto h = read_handover(kHandoverKind, bytes(c.data));
    ASSERT_TRUE(h) << c.name;
    EXPECT_EQ(h->cwd, c.cwd) << c.name;
    EXPECT_EQ(h->args, c.args) << c.name;
  }
}

TEST(handover, records_of_another_kind_are_not_read) {
  const std::string data = handover_text("/w", {"/bin/m", "mrvl://a"});
  EXPECT_FALSE(read_handover(0, bytes(data)));
  EXPECT_FALSE(read_handover(1543, bytes(data)));
}

TEST(handover, lossy_decoding_replaces_each_maximal_invalid_subpart) {
  struct Case {
    std::string in, out;
    bool valid;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"abc", "abc", true},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", r + r, false},             // overlong: each byte on its own
      {"\xED\xA0\x80", r + r + r, false},     // surrogate
      {"\xF0\x9F\x98", r, false},             // truncated 4-byte sequence: one subpart
      {"\xE2\x82" "a", r + "a", false},
      {"\xF5\x80", r + r, false},
      {"\x80", r, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(valid_utf8(c.in), c.valid) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace shell::single_instance
