// The plugins' Windows mechanisms, called the way the page's calls reach them.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "installer_windows.h"
#include "plugins/updater/installer.h"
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

TEST(UpdaterInstallerWindows, each_kind_of_package_starts_passive_and_relaunching) {
  using updater::PackageKind;
  const std::uint8_t program[] = {'M', 'Z', 0x90, 0};
  const std::uint8_t database[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0};
  const std::uint8_t other[] = {'P', 'K', 3, 4};
  EXPECT_EQ(updater::package_kind(program), PackageKind::program);
  EXPECT_EQ(updater::package_kind(database), PackageKind::database);
  EXPECT_EQ(updater::package_kind(other), PackageKind::unknown);
  EXPECT_EQ(updater::package_kind({}), PackageKind::unknown);
  const auto msi = updater::installer_launch(PackageKind::database, L"C:\\T\\u 1\\morvale-setup.msi", L"C:\\Windows\\system32");
  EXPECT_EQ(msi.file, L"C:\\Windows\\system32\\msiexec.exe");
  EXPECT_EQ(msi.parameters, L"/i \"C:\\T\\u 1\\morvale-setup.msi\" /passive AUTOLAUNCHAPP=True");
  const auto exe = updater::installer_launch(PackageKind::program, L"C:\\T\\u 1\\morvale-setup.exe", L"C:\\Windows\\system32");
  EXPECT_EQ(exe.file, L"C:\\T\\u 1\\morvale-setup.exe");
  EXPECT_EQ(exe.parameters, L"/P /R");

  const auto refused = updater::installer()(other);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("failed to install the update: ")) << refused.error();
}

// Windows refuses CreateProcess for an installer that asks for elevation (error 740);
// Wine elevates on its own and never refuses. For the test's life this program's own
// calls of CreateProcessW get that refusal, while the shell's (another module) go on.
class ElevationRefused {
 public:
  ElevationRefused() {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto real = reinterpret_cast<ULONG_PTR>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateProcessW"));
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d)
      for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function; ++t)
        if (t->u1.Function == real) slot_ = &t->u1.Function;
    if (!slot_) return;
    saved_ = *slot_;
    put(reinterpret_cast<ULONG_PTR>(&refuse));
  }
  ~ElevationRefused() {
    if (slot_) put(saved_);
  }

 private:
  static BOOL WINAPI refuse(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                            LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    SetLastError(740);  // ERROR_ELEVATION_REQUIRED, which mingw-w64's headers lack
    return FALSE;
  }
  void put(ULONG_PTR value) {
    DWORD old = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = value;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
  }
  ULONG_PTR* slot_ = nullptr;
  ULONG_PTR saved_ = 0;
};

// The package is this program, which as an installer writes what it was started with.
// It asks for elevation as far as the system's refusal goes: only the shell starts it.
TEST(UpdaterInstallerWindows, an_installer_program_is_written_to_a_folder_of_its_own_and_started) {
  // Without an import of CreateProcessW nothing here calls it directly: nothing to refuse.
  ElevationRefused refused;
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring log = std::wstring(tmp) + L"installed-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  DeleteFileW(log.c_str());
  SetEnvironmentVariableW(L"MORVALE_TEST_INSTALL_LOG", log.c_str());
  std::ifstream self(std::filesystem::path(self_path()), std::ios::binary);
  const std::vector<std::uint8_t> package((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(package.empty());

  const auto installed = updater::installer()(package);
  ASSERT_TRUE(installed) << installed.error();
  const std::string seen = read_when_written(log);
  SetEnvironmentVariableW(L"MORVALE_TEST_INSTALL_LOG", nullptr);
  DeleteFileW(log.c_str());
  // Program path, options, working folder: one line each.
  std::istringstream lines(seen);
  std::string program, options, cwd;
  std::getline(lines, program);
  std::getline(lines, options);
  std::getline(lines, cwd);
  EXPECT_EQ(options, "/P /R");
  const std::filesystem::path written = windows::widen(program);
  EXPECT_EQ(written.filename(), "morvale-setup.exe");
  EXPECT_TRUE(written.parent_path().filename().wstring().starts_with(L"morvale-update-")) << program;
  EXPECT_TRUE(std::filesystem::equivalent(written.parent_path(), std::filesystem::path(windows::widen(cwd)))) << cwd;
  std::error_code ec;
  std::filesystem::remove_all(written.parent_path(), ec);
}

// This program as an installer: writes its path, options and working folder.
int record_install(const std::vector<std::string>& args) {
  wchar_t log[MAX_PATH];
  if (!GetEnvironmentVariableW(L"MORVALE_TEST_INSTALL_LOG", log, MAX_PATH)) return 1;
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::string options;
  for (std::size_t i = 1; i < args.size(); ++i) options += (i > 1 ? " " : "") + args[i];
  std::ofstream out(std::filesystem::path(log), std::ios::binary);
  out << args[0] << "\n" << options << "\n" << windows::narrow(cwd) << "\n";
  return 0;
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
  if (args.size() >= 2 && args[1] == "/P") return shell::record_install(args);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
