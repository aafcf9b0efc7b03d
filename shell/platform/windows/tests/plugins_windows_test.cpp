// The plugins' Windows mechanisms, called the way the page's calls reach them.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "core/app.h"
#include "plugins/opener/opener.h"
#include "plugins/os/os_info.h"
#include "plugins/plugins.h"
#include "wide_text.h"

namespace shell {
namespace {

// What one call was answered: the JSON text, or the error text.
struct Answer : Resolver::Sink {
  std::optional<std::string> ok, error;
  void ok_json(std::string text) override { ok = std::move(text); }
  void ok_bytes(std::vector<std::uint8_t>) override { ok = "<bytes>"; }
  void err(std::string text) override { error = std::move(text); }
};

std::shared_ptr<Answer> call(Plugin& plugin, AppHandle& app, const std::string& command, json args = json::object(),
                             std::vector<json> allow = {}) {
  auto answer = std::make_shared<Answer>();
  Invoke invoke;
  invoke.scope_allow = std::move(allow);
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

std::wstring self_path() {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return buf;
}

// The handler of one URL scheme, replaced for the test's life by this program started
// with --record-open, which writes the target it was given to `log`.
class SchemeHandler {
 public:
  SchemeHandler(const std::wstring& scheme, const std::wstring& log) : key_(scheme + L"\\shell\\open\\command") {
    RegCreateKeyExW(HKEY_CLASSES_ROOT, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k_, nullptr);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k_, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      saved_.resize(size);
      RegQueryValueExW(k_, nullptr, nullptr, &type, saved_.data(), &size);
      had_ = true;
    }
    const std::wstring command = L"\"" + self_path() + L"\" --record-open \"" + log + L"\" \"%1\"";
    RegSetValueExW(k_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  }
  ~SchemeHandler() {
    if (had_) RegSetValueExW(k_, nullptr, 0, REG_SZ, saved_.data(), static_cast<DWORD>(saved_.size()));
    else RegDeleteValueW(k_, nullptr);
    RegCloseKey(k_);
  }

 private:
  std::wstring key_;
  HKEY k_ = nullptr;
  std::vector<BYTE> saved_;
  bool had_ = false;
};

std::string read_when_written(const std::wstring& path) {
  for (int i = 0; i < 2000; ++i) {  // a generous bound: only a broken build waits it out
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!text.str().empty() && text.str().back() == '\n') return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(OpenerPluginWindows, an_allowed_url_goes_to_its_default_handler_whole) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring log = std::wstring(tmp) + L"opened-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  DeleteFileW(log.c_str());
  SchemeHandler handler(L"mailto", log);
  auto opener = opener_plugin();
  const std::string url = "mailto:\u0438\u0432\u0430\u043d@example.invalid?subject=a&body=b";
  auto answer = call(*opener, test_app(), "open_url", {{"url", url}}, {json{{"url", "mailto:*"}}});
  EXPECT_EQ(answer->ok, "null") << answer->error.value_or("");
  EXPECT_EQ(read_when_written(log), url + "\n");
  DeleteFileW(log.c_str());

  // The scope is checked before anything reaches the system.
  auto refused = call(*opener, test_app(), "open_url", {{"url", "file:///C:/Windows/notepad.exe"}},
                      {json{{"url", "mailto:*"}}});
  EXPECT_EQ(refused->error, "Not allowed to open url file:///C:/Windows/notepad.exe");
}

TEST(OpenerPluginWindows, revealing_a_missing_item_fails_with_the_system_text) {
  auto opener = opener_plugin();
  auto answer = call(*opener, test_app(), "reveal_item_in_dir", {{"path", "C:\\no such folder\\item.txt"}});
  ASSERT_TRUE(answer->error);
  EXPECT_TRUE(std::regex_match(*answer->error, std::regex(".+ \\(os error [23]\\)"))) << *answer->error;
}

TEST(OpenerPluginWindows, local_paths_become_file_uris_and_urls_stay) {
  EXPECT_EQ(opener::to_uri("https://example.invalid/a?b#c").value_or(""), "https://example.invalid/a?b#c");
  const auto file = opener::to_uri("C:\\Users\\x\\a b.txt");
  ASSERT_TRUE(file) << file.error();
  EXPECT_TRUE(file->starts_with("file:///C:/Users/x/a")) << *file;
  EXPECT_FALSE(opener::to_uri("relative\\x.txt"));
}

// This program as a scheme's handler: writes its target and a line break.
int record_open(const std::vector<std::string>& args) {
  std::ofstream out(std::filesystem::path(windows::widen(args[2])), std::ios::binary);
  out << args[3] << "\n";
  return 0;
}

}  // namespace
}  // namespace shell

int main(int argc, char** argv) {
  const auto args = shell::windows::command_line_args();
  if (args.size() >= 4 && args[1] == "--record-open") return shell::record_open(args);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
