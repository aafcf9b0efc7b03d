// The file layer on Windows, against the real file system: open files stay deletable,
// failures carry the system's own codes, links and junctions count as outside, a
// replacement lands in one step and the start-up sweep removes only what is stale.
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "files/confine.h"
#include "files/file_ops.h"
#include "commands/local_files.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "commands/texts.h"

namespace {

namespace fs = std::filesystem;
using app::kOutsideDataDir;

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
std::string read_fd(int fd) {
  auto data = app::read_whole_fd(fd);
  return data ? *data : "error: " + data.error();
}

fs::path g_target;
std::string g_seen;

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / shell::path_from_utf8("morvale-files-" + std::to_string(rd()));
    data_ = root_ / shell::path_from_utf8("Данные");
    outside_ = root_ / "outside";
    fs::create_directories(data_);
    put(outside_ / "secret.txt", "secret");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string page_path(const std::string& rel) { return shell::path_to_utf8(data_) + "\\" + rel; }
  fs::path root_, data_, outside_;
};

TEST_F(WindowsFiles, AnOpenFileStaysDeletableAndReadable) {
  put(data_ / "frags" / shell::path_from_utf8("серия.ts"), "piece");
  auto file = app::read_file_job(data_, page_path("frags\\серия.ts"));
  ASSERT_TRUE(file) << file.error();
  ASSERT_GE(file->fd, 0);
  EXPECT_EQ(file->size, 5u);
  // Deleted by the page's own command and by another program while the call holds it.
  app::delete_files_job(data_, {page_path("frags\\серия.ts")});
  put(data_ / "frags" / "other.ts", "other");
  auto other = app::read_file_job(data_, page_path("frags\\other.ts"));
  ASSERT_TRUE(other) << other.error();
  std::error_code ec;
  EXPECT_TRUE(fs::remove(data_ / "frags" / "other.ts", ec)) << ec.message();
  // What was open is still read whole; the names go when the last reader closes (at
  // once where deletion has POSIX semantics).
  EXPECT_EQ(read_fd(file->fd), "piece");
  EXPECT_EQ(read_fd(other->fd), "other");
  {
    const app::LocalFile closed_file = std::move(*file), closed_other = std::move(*other);
  }
  EXPECT_FALSE(fs::exists(data_ / "frags" / shell::path_from_utf8("серия.ts")));
  EXPECT_FALSE(fs::exists(data_ / "frags" / "other.ts"));
}

TEST_F(WindowsFiles, FailuresCarryTheSystemsCodes) {
  put(data_ / "frags" / "a.ts", "a");
  struct Case {
    const char* what;
    std::string path;
    int code;
  } cases[] = {
      {"missing file", "frags\\none.ts", ERROR_FILE_NOT_FOUND},
      {"missing folder", "none\\a.ts", ERROR_PATH_NOT_FOUND},
      {"a folder", "frags", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = app::read_file_job(data_, page_path(c.path));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), shell::os_error_text(c.code));
    EXPECT_TRUE(file.error().ends_with("(os error " + std::to_string(c.code) + ")")) << file.error();
  }
  // A missing folder lists as empty, as on Linux.
  auto names = app::list_files_job(data_, "none\\deeper");
  ASSERT_TRUE(names) << names.error();
  EXPECT_TRUE(names->empty());
}

// The links are made by the build on the build machine (Wine cannot make them itself
// and shows Unix links as reparse points): data/frags/out leads to outside/, and
// data/frags/secret.txt to outside/secret.txt.
TEST(WindowsLinks, LinksAndJunctionsCountAsOutside) {
  const auto fixture = fs::absolute(shell::path_from_utf8(LINK_FIXTURE));
  const auto data = fixture / "data", outside = fixture / "outside";
  const auto page = [&](const std::string& rel) { return shell::path_to_utf8(data) + "\\" + rel; };
  ASSERT_EQ(text_of(outside / "secret.txt"), "secret");
  ASSERT_EQ(text_of(data / "frags" / "out" / "secret.txt"), "secret");  // the links are there

  for (const char* through : {"frags\\out\\secret.txt", "frags\\secret.txt"}) {
    SCOPED_TRACE(through);
    auto file = app::read_file_job(data, page(through));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), kOutsideDataDir);
  }
  auto listing = app::list_files_job(data, "frags\\out");
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), kOutsideDataDir);
  // The folder's own listing names its files only, links left out.
  auto names = app::list_files_job(data, "frags");
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"mine.ts"});
  // Nothing outside is deleted, made or swept through a link.
  app::delete_files_job(data, {page("frags\\out\\secret.txt"), page("frags\\secret.txt")});
  EXPECT_EQ(text_of(outside / "secret.txt"), "secret");
  shell::UniqueFd base(app::open_data_dir(data, false));
  ASSERT_TRUE(base);
  EXPECT_EQ(app::make_dirs_beneath(base.get(), "frags\\out\\new"), -EXDEV);
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_EQ(app::sweep_stale_temporaries(data), 0u);
  EXPECT_TRUE(fs::exists(outside / ".o.555-1-2.tmp"));
}

TEST_F(WindowsFiles, AReplacementLandsInOneStep) {
  put(data_ / "cache" / "titles.json", "old");
  shell::UniqueFd base(app::open_data_dir(data_, false));
  shell::UniqueFd dir(app::make_dirs_beneath(base.get(), "cache"));
  ASSERT_TRUE(dir) << dir.get();
  auto out = app::ReplacementFile::create(dir.get(), "titles.json");
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE(out->write(std::string_view("new text")));
  ASSERT_TRUE(out->sync());
  g_target = data_ / "cache" / "titles.json";
  app::g_before_replace_hook = [] { g_seen = text_of(g_target); };
  auto committed = out->commit();
  app::g_before_replace_hook = nullptr;
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(g_seen, "old");
  EXPECT_EQ(text_of(g_target), "new text");
  // Only the target is left: no temporary beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data_ / "cache")) names.push_back(shell::path_to_utf8(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"titles.json"});
  // A folder of that name is not replaced.
  fs::create_directories(data_ / "cache" / "folder.json");
  auto over_folder = app::ReplacementFile::create(dir.get(), "folder.json");
  ASSERT_TRUE(over_folder);
  auto refused = over_folder->commit();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), shell::os_error_text(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_directory(data_ / "cache" / "folder.json"));
}

TEST_F(WindowsFiles, TheSweepRemovesOnlyStaleTemporaries) {
  // No process has an odd number on Windows, so these writers are gone.
  const std::string stale = ".titles.json.12345-0-7.tmp", mine = app::temporary_name("titles.json");
  put(data_ / "cache" / stale, "x");
  put(data_ / "cache" / mine, "x");
  put(data_ / "cache" / "titles.json", "x");
  put(data_ / "frags" / shell::path_from_utf8("серия") / ".a.ts.777-1-2.tmp", "x");
  put(data_ / "webview" / ".w.333-1-2.tmp", "x");
  EXPECT_EQ(app::sweep_stale_temporaries(data_), 2u);
  EXPECT_FALSE(fs::exists(data_ / "cache" / stale));
  EXPECT_FALSE(fs::exists(data_ / "frags" / shell::path_from_utf8("серия") / ".a.ts.777-1-2.tmp"));
  EXPECT_TRUE(fs::exists(data_ / "cache" / mine));
  EXPECT_TRUE(fs::exists(data_ / "cache" / "titles.json"));
  EXPECT_TRUE(fs::exists(data_ / "webview" / ".w.333-1-2.tmp"));
}

TEST_F(WindowsFiles, LongAndNonAsciiPathsOpen) {
  std::string rel = "frags";
  for (int i = 0; i < 6; ++i) rel += "\\" + std::string(i % 2 ? "目录目录目录目录目录目录目录目录目录目录" : "папкапапкапапкапапкапапкапапкапапка") + std::to_string(i);
  rel += "\\🎬 серия.ts";
  ASSERT_GT(page_path(rel).size(), 260u);
  shell::UniqueFd base(app::open_data_dir(data_, false));
  shell::UniqueFd dir(app::make_dirs_beneath(base.get(), shell::path_from_utf8(rel).parent_path()));
  ASSERT_TRUE(dir) << dir.get();
  auto out = app::ReplacementFile::create(dir.get(), "🎬 серия.ts");
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE(out->write(std::string_view("long")));
  ASSERT_TRUE(out->commit());
  auto file = app::read_file_job(data_, page_path(rel));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(read_fd(file->fd), "long");
  auto names = app::list_files_job(data_, shell::path_to_utf8(shell::path_from_utf8(rel).parent_path()));
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, std::vector<std::string>{"🎬 серия.ts"});
}

}  // namespace
