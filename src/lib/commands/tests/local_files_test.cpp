#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cache_files.h"
#include "files/confine.h"
#include "download.h"
#include "local_files.h"
#include "test_app.h"
#include "texts.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;
using shell::json;

TEST(command_local_files, ReadLocalFile) {
  TempDataHome home;
  const auto frags = home.data_dir() / "frags";
  write_file(frags / "empty.m3u8", "");
  write_file(frags / "bin.ts", std::string("\x00\xc3\x28\xff", 4));
  fs::create_directories(frags / "folder");
  const std::pair<fs::path, Answer> cases[] = {
      {frags / "empty.m3u8", {Answer::bytes, "", {}}},
      {frags / "bin.ts", {Answer::bytes, "", {0x00, 0xc3, 0x28, 0xff}}},
      {frags / "missing.ts", {Answer::error, no_such_file_text(), {}}},
      {frags / "folder", {Answer::error, is_a_folder_text(), {}}},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path.string());
    auto d = dispatch(home.app(), "read_local_file", {{"path", path.string()}});
    ASSERT_TRUE(d.answer);
    EXPECT_EQ(d.answer->kind, want.kind);
    EXPECT_EQ(d.answer->text, want.text);
    EXPECT_EQ(d.answer->data, want.data);
  }
}

TEST(command_local_files, DeleteFilesSkipsWhatIsNotAFile) {
  TempDataHome home;
  const auto frags = home.data_dir() / "frags";
  write_file(frags / "a.ts", "a");
  write_file(frags / "b.ts", "b");
  write_file(frags / "keep" / "inner.ts", "x");
  const json paths = {(frags / "keep").string(), (frags / "missing.ts").string(), (frags / "a.ts").string(),
                      (frags / "a.ts").string(), (frags / "b.ts").string()};
  auto d = dispatch(home.app(), "delete_files_async", {{"paths", paths}});
  ASSERT_TRUE(d.answer);
  EXPECT_EQ(d.answer->kind, Answer::json);
  EXPECT_EQ(d.answer->text, "null");
  EXPECT_FALSE(fs::exists(frags / "a.ts"));
  EXPECT_FALSE(fs::exists(frags / "b.ts"));
  EXPECT_EQ(read_file(frags / "keep" / "inner.ts"), "x");
}

TEST(command_local_files, ListDownloadFilesNamesOnlyRegularFilesOfTheFolder) {
  TempDataHome home;
  const auto frags = home.data_dir() / "frags";
  auto list = [&](const std::string& rel) {
    auto d = dispatch(home.app(), "list_download_files", {{"relativePath", rel}});
    EXPECT_TRUE(d.answer);
    return d.answer ? *d.answer : Answer{};
  };
  // No folder yet: nothing downloaded, no error.
  auto none = list("frags");
  EXPECT_EQ(none.kind, Answer::json);
  EXPECT_EQ(none.text, "[]");

  write_file(frags / "a.ts", "a");
  write_file(frags / "b.m3u8", "b");
  write_file(frags / "sub" / "inner.ts", "x");
  write_file(home.data_dir() / "outside.ts", "o");
#ifndef _WIN32  // Wine makes no links; commands_files_windows_test has a made one
  fs::create_symlink(home.data_dir() / "outside.ts", frags / "link.ts");
#endif
  auto some = list("frags");
  ASSERT_EQ(some.kind, Answer::json);
  auto names = json::parse(some.text).get<std::vector<std::string>>();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.ts", "b.m3u8"}));

  for (const char* rel : {"../x", "/etc"}) {
    SCOPED_TRACE(rel);
    auto refused = list(rel);
    EXPECT_EQ(refused.kind, Answer::error);
    EXPECT_EQ(refused.text, std::string(kOutsideDataDir));
  }
}

TEST(command_path_confinement, NamesMustStayBelowTheirFolder) {
  TempDataHome home;
  const std::string outside = std::string(kOutsideDataDir);
  for (const char* name : {"../escape.json", "/etc/passwd", "sub/../../escape.json", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of(read_json(home.app(), name)), outside);
    EXPECT_EQ(error_of(write_json(home.app(), name, "{}")), outside);
  }
  EXPECT_EQ(error_of(write_json(home.app(), std::string("a\0b", 3), "{}")), outside);
  EXPECT_FALSE(fs::exists(home.root() / "escape.json"));

  const auto dir = home.app().app_data_dir();
  EXPECT_EQ(error_of(download_file_from_url(dir, "../out", "x.ts", "http://127.0.0.1:1/")), outside);
  EXPECT_EQ(error_of(download_file_from_url(dir, "/tmp", "x.ts", "http://127.0.0.1:1/")), outside);
  EXPECT_EQ(error_of(download_file_from_url(dir, "frags", "../x.ts", "http://127.0.0.1:1/")), outside);
  EXPECT_FALSE(fs::exists(home.root() / "out"));

  // Ordinary names, including a dotted one and a sub-folder, are fine.
  EXPECT_TRUE(write_json(home.app(), "..hidden.json", "1"));
  EXPECT_TRUE(write_json(home.app(), "home/block.json", "2"));
}

TEST(command_path_confinement, LocalFilesStayInsideTheDataDir) {
  TempDataHome home;
  const auto frags = home.data_dir() / "frags";
  write_file(frags / "piece.ts", "ours");
  write_file(home.root() / "secret.txt", "theirs");
  const std::string outside = std::string(kOutsideDataDir);

  std::vector<std::string> refused = {
      (home.root() / "secret.txt").string(),      // absolute, elsewhere
      (frags / ".." / ".." / "secret.txt").string(),  // climbs out
      "frags/piece.ts",                          // relative
  };
#ifndef _WIN32  // Wine makes no links; commands_files_windows_test has made ones
  fs::create_symlink(home.root() / "secret.txt", frags / "link.ts");
  fs::create_symlink(home.root(), frags / "up");
  refused.push_back((frags / "link.ts").string());            // a link leading out
  refused.push_back((frags / "up" / "secret.txt").string());  // a folder link leading out
#endif
  for (const auto& p : refused) {
    SCOPED_TRACE(p);
    auto d = dispatch(home.app(), "read_local_file", {{"path", p}});
    ASSERT_TRUE(d.answer);
    EXPECT_EQ(d.answer->kind, Answer::error);
    EXPECT_EQ(d.answer->text, outside);
  }
  auto ok = dispatch(home.app(), "read_local_file", {{"path", (frags / "piece.ts").string()}});
  ASSERT_TRUE(ok.answer);
  EXPECT_EQ(ok.answer->kind, Answer::bytes);
  EXPECT_EQ(std::string(ok.answer->data.begin(), ok.answer->data.end()), "ours");

  json paths = json::array();
  for (const auto& p : refused) paths.push_back(p);
  paths.push_back((frags / "piece.ts").string());
  auto del = dispatch(home.app(), "delete_files_async", {{"paths", paths}});
  ASSERT_TRUE(del.answer);
  EXPECT_EQ(del.answer->text, "null");
  EXPECT_EQ(read_file(home.root() / "secret.txt"), "theirs");
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(frags / "link.ts"));
#endif
  EXPECT_FALSE(fs::exists(frags / "piece.ts"));
}

// Links planted in the data folder that lead out of it, used as every command's name
// or folder: each call is refused and nothing outside is read, made or stored.
#ifndef _WIN32  // Wine makes no links; commands_files_windows_test has made ones
TEST(command_path_confinement, LinksLeadingOutAreRefusedByEveryCommand) {
  TempDataHome home;
  const auto data = home.data_dir(), cache = data / "cache", frags = data / "frags";
  const auto outside = home.root() / "outside";
  write_file(outside / "secret.json", "theirs");
  write_file(cache / "real.json", "ours");
  write_file(frags / "piece.ts", "ours");
  fs::create_symlink(outside / "secret.json", cache / "file_link.json");
  fs::create_symlink(outside, cache / "dir_link");
  fs::create_symlink(outside / "secret.json", frags / "file_link.ts");
  fs::create_symlink(outside, frags / "dir_link");
  fs::create_symlink("real.json", cache / "inner_link.json");  // stays inside: fine
  const auto dir = home.app().app_data_dir();
  const std::string refused = std::string(kOutsideDataDir);
  const std::string url = "http://127.0.0.1:1/never";

  struct Case {
    const char* what;
    std::string error;
  };
  const Case cases[] = {
      {"read_json link to a file", error_of(read_json(home.app(), "file_link.json"))},
      {"read_json through a folder link", error_of(read_json(home.app(), "dir_link/secret.json"))},
      {"write_json link to a file", error_of(write_json(home.app(), "file_link.json", "mine"))},
      {"write_json through a folder link", error_of(write_json(home.app(), "dir_link/new.json", "mine"))},
      {"write_json below a folder link", error_of(write_json(home.app(), "dir_link/sub/new.json", "mine"))},
      {"download onto a link to a file", error_of(download_file_from_url(dir, "frags", "file_link.ts", url))},
      {"download into a folder link", error_of(download_file_from_url(dir, "frags/dir_link", "new.ts", url))},
      {"download below a folder link", error_of(download_file_from_url(dir, "frags/dir_link/sub", "new.ts", url))},
      {"download named through a folder link", error_of(download_file_from_url(dir, "frags", "dir_link/new.ts", url))},
      {"read_local_file link to a file", [&] {
         auto d = dispatch(home.app(), "read_local_file", {{"path", (frags / "file_link.ts").string()}});
         return d.answer ? d.answer->text : std::string("no answer");
       }()},
      {"read_local_file through a folder link", [&] {
         auto d = dispatch(home.app(), "read_local_file", {{"path", (frags / "dir_link" / "secret.json").string()}});
         return d.answer ? d.answer->text : std::string("no answer");
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, refused) << c.what;

  auto del = dispatch(home.app(), "delete_files_async",
                      {{"paths", {(frags / "file_link.ts").string(), (frags / "dir_link" / "secret.json").string()}}});
  ASSERT_TRUE(del.answer);
  EXPECT_EQ(del.answer->text, "null");

  EXPECT_EQ(list_dir(outside), std::vector<std::string>{"secret.json"});
  EXPECT_EQ(read_file(outside / "secret.json"), "theirs");
  EXPECT_TRUE(fs::is_symlink(cache / "file_link.json"));
  EXPECT_TRUE(fs::is_symlink(frags / "file_link.ts"));
  EXPECT_EQ(read_json(home.app(), "inner_link.json").value_or("?"), "ours");

  // The cache folder itself a link out of the data folder.
  TempDataHome moved;
  write_file(moved.root() / "elsewhere" / "a.json", "theirs");
  fs::create_directories(moved.data_dir());
  fs::create_symlink(moved.root() / "elsewhere", moved.data_dir() / "cache");
  EXPECT_EQ(error_of(read_json(moved.app(), "a.json")), refused);
  EXPECT_EQ(error_of(write_json(moved.app(), "b.json", "mine")), refused);
  EXPECT_EQ(list_dir(moved.root() / "elsewhere"), std::vector<std::string>{"a.json"});
}
#endif

}  // namespace
}  // namespace app::test
