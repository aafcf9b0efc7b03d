// The plugins' Windows mechanisms, called the way the page's calls reach them.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "core/app.h"
#include "plugins/os/os_info.h"
#include "plugins/plugins.h"

namespace shell {
namespace {

// What one call was answered: the JSON text, or the error text.
struct Answer : Resolver::Sink {
  std::optional<std::string> ok, error;
  void ok_json(std::string text) override { ok = std::move(text); }
  void ok_bytes(std::vector<std::uint8_t>) override { ok = "<bytes>"; }
  void err(std::string text) override { error = std::move(text); }
};

std::shared_ptr<Answer> call(Plugin& plugin, AppHandle& app, const std::string& command, json args = json::object()) {
  auto answer = std::make_shared<Answer>();
  Invoke invoke;
  invoke.cmd = "plugin:" + std::string(plugin.name()) + "|" + command;
  invoke.args = std::move(args);
  invoke.resolver = Resolver(answer);
  EXPECT_TRUE(plugin.handle(app, command, invoke)) << command;
  return answer;
}

AppHandle& test_app() {
  static AppHandle* app = new AppHandle(Context());
  return *app;
}

TEST(OsPluginWindows, answers_windows_facts) {
  AppHandle& app = test_app();
  auto os = os_plugin();
  const struct {
    const char* command;
    std::string answer;
  } fixed[] = {
      {"arch", R"("x86_64")"},       {"exe_extension", R"("exe")"}, {"family", R"("windows")"},
      {"os_type", R"("windows")"},   {"platform", R"("windows")"},
  };
  for (const auto& c : fixed) EXPECT_EQ(call(*os, app, c.command)->ok, c.answer) << c.command;

  const auto version = call(*os, app, "version")->ok.value_or("");
  EXPECT_TRUE(std::regex_match(version, std::regex(R"("\d+\.\d+\.\d+")"))) << version;

  // The user's locale as the system names it, a BCP-47 tag.
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 1);
  const std::string tag(name, name + wcslen(name));
  EXPECT_EQ(call(*os, app, "locale")->ok, "\"" + tag + "\"");
  EXPECT_TRUE(std::regex_match(tag, std::regex("[a-z]{2,3}(-[A-Za-z0-9]+)*"))) << tag;
}

}  // namespace
}  // namespace shell
