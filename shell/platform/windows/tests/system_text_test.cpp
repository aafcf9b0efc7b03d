// The application data folder and the text of a failed system call, as the system gives them.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "core/app_paths.h"
#include "core/os_error.h"
#include "wide_text.h"

namespace shell {
namespace {

TEST(AppDataDir, is_the_roaming_folder_joined_with_the_identifier) {
  auto dir = app_data_dir_for("net.morvale.papp");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(dir->is_absolute());
  EXPECT_EQ(dir->filename(), std::filesystem::path(L"net.morvale.papp"));
  // The system also names the roaming folder in the environment of every process.
  wchar_t appdata[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_TRUE(std::filesystem::equivalent(dir->parent_path(), std::filesystem::path(appdata)));
}

// The page's base folders are the system's own, as the environment of every process names
// them too, and not the Unix variables.
TEST(UserFolders, are_the_known_folders) {
  const struct {
    UserFolder which;
    const wchar_t* variable;
  } cases[] = {
      {UserFolder::cache, L"LOCALAPPDATA"},
      {UserFolder::local_data, L"LOCALAPPDATA"},
      {UserFolder::config, L"APPDATA"},
      {UserFolder::data, L"APPDATA"},
      {UserFolder::home, L"USERPROFILE"},
  };
  SetEnvironmentVariableW(L"HOME", L"C:\\not-the-home");
  SetEnvironmentVariableW(L"XDG_CACHE_HOME", L"C:\\not-the-cache");
  for (const auto& c : cases) {
    auto dir = user_folder(c.which);
    ASSERT_TRUE(dir) << dir.error();
    wchar_t expected[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(c.variable, expected, MAX_PATH), 0u);
    EXPECT_TRUE(std::filesystem::equivalent(*dir, std::filesystem::path(expected))) << windows::narrow(dir->wstring());
  }
}

TEST(AppDataDir, is_not_created_by_resolving_it) {
  auto dir = app_data_dir_for("net.morvale.resolve-only-check");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_FALSE(std::filesystem::exists(*dir));
}

TEST(AppDataDir, keeps_identifiers_beyond_ascii) {
  auto dir = app_data_dir_for("net.морвале");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->filename().wstring(), L"net.\u043c\u043e\u0440\u0432\u0430\u043b\u0435");
}

// The wording is the system's own and differs between Windows and Wine: only the form is fixed.
TEST(OsErrorText, is_one_line_of_the_system_message_and_the_code) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_BROKEN_PIPE}) {
    const std::string text = os_error_text(code);
    const std::regex form("[^\\r\\n]*[^\\s] \\(os error " + std::to_string(code) + "\\)");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
  }
}

TEST(OsErrorText, matches_what_the_system_says_for_the_code) {
  wchar_t buf[512];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 ERROR_FILE_NOT_FOUND, 0, buf, 512, nullptr);
  ASSERT_GT(n, 0u);
  std::string message = windows::narrow({buf, n});
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(os_error_text(ERROR_FILE_NOT_FOUND).rfind(message.substr(0, message.find_first_of("\r\n")), 0), 0u);
}

TEST(OsErrorText, still_ends_in_the_code_where_the_system_has_no_message) {
  EXPECT_TRUE(os_error_text(0x3ffffff0).ends_with(" (os error 1073741808)")) << os_error_text(0x3ffffff0);
}

}  // namespace
}  // namespace shell
