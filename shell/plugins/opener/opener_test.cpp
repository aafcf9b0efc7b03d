// The opener's scopes, through the dispatcher, with the desktop launcher replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/os_error.h"
#include "core/path_text.h"
#include "opener.h"
#include "opener_scope.h"
#include "plugins/plugins.h"
#include "test_shell.h"

namespace shell::test {
namespace {

std::vector<std::string> g_launched;

Result<> record(std::string_view action, const std::string& uri) {
  g_launched.push_back(std::string(action) + " " + uri);
  return {};
}

std::string setting(const char* key) {
  std::ifstream in(SETTINGS_JSON);
  return json::parse(in).at(SETTINGS_PROFILE).at(key).get<std::string>();
}

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    g_launched.clear();
    opener::set_launcher(record);
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(opener_plugin());
    app_ = make_app(std::move(plugins));
  }
  void TearDown() override { opener::set_launcher(nullptr); }
  std::unique_ptr<AppHandle> app_;
};

TEST_F(Opener, ScopesDecideWhatOpens) {
  const std::string site = "https://" + setting("productSite");
  const std::string short_link = "https://" + setting("shortLinkSite");
  struct Case {
    std::string cmd, key, target;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"open_path", "path", site + "/auth/goapp", true},
      {"open_path", "path", short_link + "/t/42", true},
      {"open_path", "path", site + "/", true},
      {"open_path", "path", site, false},
      {"open_path", "path", "https://example.org/auth/goapp", false},
      {"open_path", "path", site + ".evil.org/x", false},
      {"open_path", "path", "http://" + setting("productSite") + "/auth/goapp", false},
      {"open_path", "path", "/etc/passwd", false},
      {"open_path", "path", "mailto:a@b.c", false},
      {"open_url", "url", "https://example.org/a?b=c", true},
      {"open_url", "url", "http://example.org/", true},
      {"open_url", "url", "mailto:team@example.org", true},
      {"open_url", "url", "tel:+70000000000", true},
      {"open_url", "url", "file:///etc/passwd", false},
      {"open_url", "url", "javascript:alert(1)", false},
      {"open_url", "url", "ftp://example.org/", false},
      {"open_url", "url", "/etc/passwd", false},
  };
  std::vector<std::string> want;
  for (const auto& c : cases) {
    const Answer a = call(*app_, "plugin:opener|" + c.cmd, {{c.key, c.target}});
    const std::string refusal = "Not allowed to open " + c.key + " " + c.target;
    EXPECT_EQ(a, c.opens ? ok(nullptr) : err(refusal)) << c.cmd << " " << c.target;
    if (c.opens) want.push_back("open " + c.target);
  }
  EXPECT_EQ(g_launched, want);
}

TEST_F(Opener, LauncherFailureReachesThePage) {
  opener::set_launcher(+[](std::string_view, const std::string&) -> Result<> { return fail("no browser"); });
  EXPECT_EQ(call(*app_, "plugin:opener|open_url", {{"url", "https://example.org/"}}), err("no browser"));
}

TEST_F(Opener, RevealShowsExistingItems) {
  const std::string dir = path_to_utf8(std::filesystem::temp_directory_path());
  EXPECT_EQ(call(*app_, "plugin:opener|reveal_item_in_dir", {{"paths", {dir}}}), ok(nullptr));
#ifdef _WIN32
  // C:\Users\x\Temp\ as file:///C:/Users/x/Temp/
  std::string uri = "file:///" + dir;
  std::replace(uri.begin(), uri.end(), '\\', '/');
  EXPECT_EQ(g_launched, std::vector<std::string>{"reveal " + uri});
  EXPECT_EQ(call(*app_, "plugin:opener|reveal_item_in_dir", {{"path", "C:\\no such folder\\item"}}),
            err(os_error_text(3)));  // ERROR_PATH_NOT_FOUND
#else
  EXPECT_EQ(g_launched, std::vector<std::string>{"reveal file://" + dir});
  EXPECT_EQ(call(*app_, "plugin:opener|reveal_item_in_dir", {{"path", "/no/such/item"}}),
            err("No such file or directory (os error 2)"));
#endif
  EXPECT_EQ(g_launched.size(), 1u);
}

TEST(OpenerPatterns, StarsAndRemainders) {
  using opener::path_pattern_match, opener::url_pattern_match;
  EXPECT_TRUE(path_pattern_match("https://a.b/**", "https://a.b/x/y?z"));
  EXPECT_FALSE(path_pattern_match("https://a.b/**", "https://a.bc/x"));
  EXPECT_TRUE(path_pattern_match("/d/*.txt", "/d/a.txt"));
  EXPECT_FALSE(path_pattern_match("/d/*.txt", "/d/e/a.txt"));
  EXPECT_TRUE(url_pattern_match("https://*", "https://a.b/c/d"));
  EXPECT_FALSE(url_pattern_match("https://*", "http://a.b/"));
  // Deny wins over allow.
  const std::vector<json> allow = {{{"url", "https://*"}}}, deny = {{{"url", "https://bad.example/*"}}};
  EXPECT_TRUE(opener::scope_allows(allow, deny, "url", "https://good.example/"));
  EXPECT_FALSE(opener::scope_allows(allow, deny, "url", "https://bad.example/x"));
  EXPECT_FALSE(opener::scope_allows(allow, {}, "path", "https://good.example/"));  // wrong key
}

}  // namespace
}  // namespace shell::test
