#include "call_message.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// What JSON.stringify makes of texts cut inside a character pair, and what the
// command then receives.
TEST(CallMessage, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* posted;  // the args' "data" as JSON text
    std::string received;
  } cases[] = {
      {R"("a\ud83d")", "a\xEF\xBF\xBD"},                      // high half at the end
      {R"("\ude00b")", "\xEF\xBF\xBD" "b"},                   // low half at the start
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // lone high before a pair
      {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // halves in the wrong order
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},              // a whole pair is kept
      {R"("\\ud83d")", "\\ud83d"},                            // an escaped backslash, not an escape
      {R"("ok \u0041")", "ok A"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"id":7,"cmd":"write_json","args":{"filename":"x","data":)") +
                             c.posted + "},\"bytes\":false}";
    auto parsed = parse_call_message(text);
    ASSERT_EQ(parsed.id, 7) << c.posted;
    ASSERT_TRUE(parsed.call) << c.posted << ": " << parsed.call.error();
    EXPECT_EQ(parsed.call->cmd, "write_json");
    EXPECT_EQ(parsed.call->args.at("data").get<std::string>(), c.received) << c.posted;
  }
}

TEST(CallMessage, InvalidUtf8BytesBecomeReplacementCharacters) {
  auto parsed = parse_call_message("{\"id\":3,\"cmd\":\"c\",\"args\":{\"t\":\"a\xED\xA0\x80z\xFF\"}}");
  ASSERT_TRUE(parsed.call);
  EXPECT_EQ(parsed.call->args.at("t").get<std::string>(), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD");
}

// Whatever the bridge posted gets an answer when it names a call; other texts do not.
TEST(CallMessage, MalformedCallsStillNameTheirId) {
  auto cut = parse_call_message(R"({"id":12,"cmd":"read_json","args":{"filename":)");
  EXPECT_EQ(cut.id, 12);
  EXPECT_FALSE(cut.call);
  auto no_cmd = parse_call_message(R"({"id":5,"args":{}})");
  EXPECT_EQ(no_cmd.id, 5);
  EXPECT_FALSE(no_cmd.call);
  for (const char* other : {"", "null", "[1,2]", R"({"cmd":"read_json"})", R"({"id":"1","cmd":"x"})", "{\"id\":x"})
    EXPECT_FALSE(parse_call_message(other).id) << other;
}

}  // namespace
}  // namespace shell
