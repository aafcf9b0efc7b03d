#include "asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "asset_table.h"
#include "core/path_text.h"
#include "perfect_hash.h"

namespace fixture_full {
const shell::AssetTable& embedded_assets();
std::string_view embedded_script_hash();
}  // namespace fixture_full
namespace fixture_bare {
const shell::AssetTable& embedded_assets();
std::string_view embedded_script_hash();
}  // namespace fixture_bare

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture_file(const std::string& relative) {
  std::ifstream in(shell::path_from_utf8(ASSET_TESTDATA) / shell::path_from_utf8(relative), std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes compress(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  Bytes out(size);
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(asset_server, PathsThatLeadToTheTemplate) {
  const Bytes page = fixture_file("full/index.html");
  for (const char* path : {"", "/", "/index.html", "/index.html/", "/index%2Ehtml", "/index%2ehtml", "/anime/5",
                           "/INDEX.HTML", "/assets/missing.js", "/%FF", "//"}) {
    SCOPED_TRACE(path);
    const auto asset = shell::serve_asset(fixture_full::embedded_assets(), path);
    ASSERT_TRUE(asset.has_value()) << asset.error();
    EXPECT_EQ(asset->key, "/index.html");
    EXPECT_EQ(asset->bytes, page);
    EXPECT_EQ(asset->mime, "text/html");
  }
}

TEST(asset_server, FilesAndFallbacksWithTheirTypes) {
  struct Case {
    const char* path;
    const char* key;
    const char* file;
    const char* mime;
  };
  const Case cases[] = {
      {"/assets/x.css", "/assets/x.css", "full/assets/x.css", "text/css"},
      {"/assets/y.js", "/assets/y.js", "full/assets/y.js", "text/javascript"},
      {"/icon.svg", "/icon.svg", "full/icon.svg", "image/svg+xml"},
      {"/about", "/about.html", "full/about.html", "text/html"},
      {"/guide", "/guide/index.html", "full/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "full/guide/index.html", "text/html"},
      {"/assets/%C3%A9.txt", "/assets/\xC3\xA9.txt", "full/assets/\xC3\xA9.txt", "text/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto asset = shell::serve_asset(fixture_full::embedded_assets(), c.path);
    ASSERT_TRUE(asset.has_value()) << asset.error();
    EXPECT_EQ(asset->key, c.key);
    const Bytes expected = fixture_file(c.file);
    EXPECT_EQ(asset->bytes.size(), expected.size());
    EXPECT_EQ(asset->bytes, expected);
    EXPECT_EQ(asset->mime, c.mime);
  }
}

TEST(asset_server, MissingTemplateNamesTheDecodedPath) {
  const auto& table = fixture_bare::embedded_assets();
  ASSERT_TRUE(shell::serve_asset(table, "/style.css").has_value());
  const std::pair<const char*, const char*> cases[] = {
      {"", "asset not found: index.html"},
      {"/", "asset not found: index.html"},
      {"/anime/5", "asset not found: anime/5"},
      {"/anime/5/", "asset not found: anime/5"},
      {"/a%20b", "asset not found: a b"},
      {"/%FF%FE/x", "asset not found: \xEF\xBF\xBD\xEF\xBF\xBD/x"},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    const auto asset = shell::serve_asset(table, path);
    ASSERT_FALSE(asset.has_value());
    EXPECT_EQ(asset.error(), text);
  }
}

TEST(asset_server, PercentDecodingReplacesInvalidUtf8) {
  const std::pair<const char*, const char*> cases[] = {
      {"%41%2e", "A."},
      {"%zz%4", "%zz%4"},               // malformed escapes stay as written
      {"100%", "100%"},
      {"%C3%A9", "\xC3\xA9"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%FF", "\xEF\xBF\xBD"},
      {"a%E2%82b", "a\xEF\xBF\xBD" "b"},  // truncated sequence: one replacement
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xC3", "\xEF\xBF\xBD"},  // raw invalid byte, not only escaped ones
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shell::percent_decode_lossy(in), out) << in;
}

TEST(asset_server, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html"},   {"/a.css", "text/css"},         {"/a.js", "text/javascript"},
      {"/a.svg", "image/svg+xml"}, {"/a.png", "image/png"},         {"/a.woff2", "font/woff2"},
      {"/a.json", "application/json"}, {"/A.CSS", "text/css"},   {"/a", "application/octet-stream"},
      {"/a.bin", "application/octet-stream"},
  };
  for (const auto& [key, mime] : cases) EXPECT_EQ(shell::mime_for_key(key), mime) << key;
}

TEST(asset_table, CorruptStreamsCountAsAbsent) {
  const Bytes good = compress("a{}");
  Bytes cut = compress("truncated stream, long enough to span more than one byte of output");
  cut.resize(cut.size() / 2);
  Bytes extra = good;
  extra.push_back(0x00);
  const Bytes garbage{0xde, 0xad, 0xbe, 0xef, 0x01, 0x02};

  const std::vector<std::string_view> keys{"/index.html", "/good.css", "/cut.js", "/extra.js", "/empty.js"};
  const auto index = shell::build_perfect_hash(keys);
  ASSERT_TRUE(index.has_value());
  const shell::AssetEntry entries[] = {
      {keys[0], garbage}, {keys[1], good}, {keys[2], cut}, {keys[3], extra}, {keys[4], {}},
  };
  const shell::AssetTable table(index->seed, index->displacements, index->slots, entries);

  EXPECT_EQ(table.lookup("/good.css"), (Bytes{'a', '{', '}'}));
  for (std::string_view key : {"/index.html", "/cut.js", "/extra.js", "/empty.js"}) {
    EXPECT_NE(table.find(key), nullptr) << key;
    EXPECT_FALSE(table.lookup(key).has_value()) << key;
  }
  ASSERT_TRUE(shell::serve_asset(table, "/good.css").has_value());
  // The corrupt template is absent too, so the last fallback fails.
  EXPECT_EQ(shell::serve_asset(table, "/cut.js").error(), "asset not found: cut.js");
  EXPECT_EQ(shell::serve_asset(table, "/").error(), "asset not found: index.html");
}

TEST(asset_table, FixtureHoldsEveryFileOnceInKeyOrder) {
  const auto& table = fixture_full::embedded_assets();
  std::vector<std::string> keys;
  for (const auto& entry : table) keys.emplace_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/about.html", "/assets/x.css", "/assets/y.js", "/assets/\xC3\xA9.txt",
                                            "/guide/index.html", "/icon.svg", "/index.html"}));
  EXPECT_EQ(table.size(), keys.size());
  EXPECT_EQ(fixture_bare::embedded_assets().size(), 1u);
}

TEST(asset_table, PerfectHashFindsEveryKeyAndRejectsNearMisses) {
  const auto& table = fixture_full::embedded_assets();
  for (const auto& entry : table) {
    const std::string key(entry.key);
    SCOPED_TRACE(key);
    EXPECT_EQ(table.find(key), &entry);
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string changed = key;
    changed.back() ^= 1;
    for (const std::string& miss :
         {key.substr(1), key + "/", key + " ", key.substr(0, key.size() - 1), upper, changed, "/" + key}) {
      EXPECT_EQ(table.find(miss), nullptr) << miss;
      EXPECT_FALSE(table.lookup(miss).has_value()) << miss;
    }
  }
  EXPECT_EQ(table.find(""), nullptr);
  EXPECT_EQ(shell::AssetTable{}.find("/index.html"), nullptr);
}

TEST(asset_table, PerfectHashOverManyKeys) {
  std::vector<std::string> owned;
  for (int i = 0; i < 2000; ++i) owned.push_back("/assets/chunk-" + std::to_string(i) + ".js");
  const std::vector<std::string_view> keys(owned.begin(), owned.end());
  const auto index = shell::build_perfect_hash(keys);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(std::set<std::uint32_t>(index->slots.begin(), index->slots.end()).size(), keys.size());

  std::vector<shell::AssetEntry> entries;
  for (std::string_view k : keys) entries.push_back({k, {}});
  const shell::AssetTable table(index->seed, index->displacements, index->slots, entries);
  for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(table.find(keys[i]), &entries[i]) << keys[i];
  EXPECT_EQ(table.find("/assets/chunk-2000.js"), nullptr);

  const std::vector<std::string_view> dup{"/a", "/b", "/a"};
  EXPECT_FALSE(shell::build_perfect_hash(dup).has_value());
}

TEST(asset_table, ScriptHashInSourceExpressionForm) {
  EXPECT_EQ(fixture_full::embedded_script_hash(), "'sha256-sTxpoo7hV6zhrqyrLZXJSpuRVxb9l17F0O/0j7W5vBE='");
  // Without a script: the hash of nothing.
  EXPECT_EQ(fixture_bare::embedded_script_hash(), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(fixture_full::embedded_script_hash().size(), 53u);
}

}  // namespace
