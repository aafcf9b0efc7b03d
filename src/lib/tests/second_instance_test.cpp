// The line a running instance prints for a later launch never shows a token, whatever
// shape the argument has.
#include <gtest/gtest.h>

#include "second_instance.h"

namespace {

TEST(second_instance_line, tokens_are_masked_whether_or_not_the_argument_parses) {
  const std::vector<std::string> schemes{"mrvl"};
  struct Case {
    const char* arg;
    const char* shown;
  };
  const Case cases[] = {
      {"mrvl://auth?access=tok-a&refresh=tok-r#f", "mrvl://auth?…#…"},
      {"mrvl://au th?access=tok-a", "mrvl://au th?…"},
      {"mrvl://auth%3Faccess=tok-a", "mrvl://auth%3F…"},
      {"mrvl://auth%3fREFRESH%3Dtok-r", "mrvl://auth%3f…"},
      {"mrvl://auth/%61ccess%3Dtok-a", "mrvl://auth/…"},
      {"mrvl://auth/%2561ccess%253Dtok-a", "mrvl://auth/…"},
      {"https://x.test/cb?access=tok-a", "https://x.test/cb?…"},
      {"--token=refresh=tok-r", "--token=…"},
      {"not a url access=tok-a", "not a url …"},
      {"mrvl://anime?id=5", "mrvl://anime?…"},
      {"https://example.com/?q=1", "https://example.com/?q=1"},
      {"say \"hi\"", "say \\\"hi\\\""},
  };
  for (const auto& c : cases) {
    const std::string list = app::argument_list({"/bin/m", c.arg}, schemes);
    EXPECT_EQ(list, std::string("[\"/bin/m\", \"") + c.shown + "\"]") << c.arg;
    EXPECT_EQ(list.find("tok-"), std::string::npos) << c.arg;
  }
}

}  // namespace
