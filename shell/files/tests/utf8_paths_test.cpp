// Page paths are UTF-8 text on every platform: joined, confined below the data folder
// and opened, they must name the same file the system spells in its own encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "files/confine.h"
#include "core/path_text.h"

namespace {

namespace fs = std::filesystem;

// The standard's own UTF-8 spelling of a path, as the reference.
fs::path reference(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

struct Case {
  const char* what;
  std::string folder;  // below the data folder, '/'-separated
  std::string name;
};

const Case kCases[] = {
    {"ascii", "frags", "piece 1.ts"},
    {"cyrillic", "Иван/загрузки", "серия 1.ts"},
    {"cjk", "動画/第一話", "片段.ts"},
    {"emoji", "🎬/📺 season", "🍥 episode.json"},
    // Well past the 260 characters of the old path limit.
    {"long", repeat("папка", 20) + "/" + repeat("目录", 40) + "/" + repeat("x", 90), repeat("я", 60) + ".ts"},
};

class Utf8Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    base_ = fs::temp_directory_path() / ("morvale-utf8-" + std::to_string(rd()));
    fs::create_directories(base_);
    base_text_ = shell::path_to_utf8(base_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  fs::path base_;
  std::string base_text_;
};

TEST_F(Utf8Paths, JoinConfineAndOpen) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string rel = c.folder + "/" + c.name;
    ASSERT_TRUE(app::is_contained_relative(rel));

    // Join, as the page's path module does, and read back as text.
    const auto joined = shell::path_from_utf8(base_text_) / shell::path_from_utf8(c.folder) / shell::path_from_utf8(c.name);
    EXPECT_EQ(joined, reference(base_text_) / reference(c.folder) / reference(c.name));
    const std::string joined_text = shell::path_to_utf8(joined);
    EXPECT_EQ(shell::path_to_utf8(joined.filename()), c.name);
    EXPECT_EQ(shell::path_from_utf8(joined_text), joined);

    // Confined: the part below the data folder is the page's own relative path.
    const auto below = app::relative_below(base_, shell::path_from_utf8(joined_text));
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(*below, reference(rel));

    // Opened: the file made through the text is the one the reference spelling names.
    fs::create_directories(shell::path_from_utf8(joined_text).parent_path());
    { std::ofstream(shell::path_from_utf8(joined_text), std::ios::binary) << c.what; }
    EXPECT_TRUE(fs::is_regular_file(reference(base_text_) / reference(rel)));
    std::ifstream in(reference(joined_text), std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, c.what);
  }
}

}  // namespace
