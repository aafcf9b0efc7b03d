// What a manifest offers: version order, the endpoint's placeholders and the entry
// for this platform.
#include <gtest/gtest.h>

#include "manifest.h"
#include "version.h"

namespace shell::updater {
namespace {

// The list fixes the order: a prerelease sorts below its release, and numeric prerelease
// identifiers compare as numbers ("beta.2" before "beta.11") and sort below alphanumeric ones.
// Build metadata also orders here: a build sorts after the plain release, numerically ("+2" before
// "+10"), and numeric before alphanumeric ("+10" before "+build"). The last entry is the largest
// 64-bit unsigned value, so a major of that size must still parse.
TEST(Version, OrderFollowsSemanticVersioningWithBuildLast) {
  // Each is less than the next.
  const std::vector<std::string> ascending = {
      "0.9.9",         "1.0.0-alpha",      "1.0.0-alpha.1",   "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2",  "1.0.0-beta.11",    "1.0.0-rc.1",      "1.0.0",            "1.0.0+1",
      "1.0.0+2",       "1.0.0+10",         "1.0.0+build",     "1.0.1",            "1.2.0",
      "1.10.0",        "2.0.0",            "18446744073709551615.0.0"};
  // Each adjacent pair is checked both ways, so a compare that answered less for every pair would
  // still fail on the reverse check.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater);
  }
  // A leading "v" is accepted and does not change ordering.
  EXPECT_EQ(compare(*parse_version("v1.2.3"), *parse_version("1.2.3")), std::strong_ordering::equal);
  // text() returns the version as written, with prerelease and build parts kept.
  EXPECT_EQ(parse_version("1.2.3-rc.1+b.7")->text(), "1.2.3-rc.1+b.7");
}

// The refused inputs are too few or too many core numbers, a leading zero in a core number or in a
// numeric prerelease identifier, and an empty prerelease or build part. Also refused: an empty
// identifier between dots, a character outside letters, digits and hyphen, a leading space, and a
// major above the 64-bit maximum that the previous test accepts.
TEST(Version, MalformedVersionsAreRefused) {
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-01", "1.0.0+", "1.0.0-a..b",
                          "1.0.0-a_b", " 1.0.0", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
  EXPECT_TRUE(parse_version("1.0.0+001"));  // build numbers may start with zero
}

// Both placeholders are replaced wherever they occur, in the query as well as the path, whether
// written plainly or percent-encoded in either letter case; an unknown placeholder passes through
// untouched.
TEST(Endpoint, PlaceholdersPlainOrPercentEncoded) {
  EXPECT_EQ(endpoint_url("https://files.example/rozav/{{target}}/{{arch}}/manifest.json", "windows", "x86_64"),
            "https://files.example/rozav/windows/x86_64/manifest.json");
  EXPECT_EQ(endpoint_url("https://f.example/rozav/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/m.json?t={{target}}", "linux",
                         "x86_64"),
            "https://f.example/rozav/linux/x86_64/m.json?t=linux");
  EXPECT_EQ(endpoint_url("https://f.example/{{other}}", "linux", "x86_64"), "https://f.example/{{other}}");
}

// A printf format whose only conversion is the version's %s; the two platform entries differ in
// url and signature, so a test can tell which entry was picked.
const char* kStatic = R"({
  "version": "%s", "notes": "Исправления", "pub_date": "2026-12-01T10:00:00Z",
  "platforms": {
    "linux-x86_64": {"url": "https://f.example/morvale-linux", "signature": "c2lnLWxpbnV4"},
    "windows-x86_64": {"url": "https://f.example/morvale-setup.exe", "signature": "c2lnLXdpbg=="}
  }
})";

// The filled-in text must fit 1024 bytes; snprintf would cut a longer result short.
std::string manifest(const char* version) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, kStatic, version);
  return buf;
}

// The running version is 1.0.0 throughout, and only a strictly greater offer counts. An equal,
// older, or same-version prerelease offer gives an empty optional, while "1.0.0+2" counts as newer
// because build metadata sorts above the plain release.
TEST(Manifest, OffersOnlyANewerVersion) {
  struct Case {
    const char* offered;
    bool update;
  };
  for (const Case c : {Case{"1.0.0", false}, Case{"0.9.0", false}, Case{"1.0.0-rc.1", false}, Case{"1.0.1", true},
                       Case{"1.0.0+2", true}, Case{"v2.0.0", true}}) {
    // The outer result reports a broken manifest, and the inner optional reports whether anything
    // is offered, so success with no value means no update.
    auto r = offered_release(manifest(c.offered), "1.0.0", "linux-x86_64");
    ASSERT_TRUE(r) << c.offered << ": " << r.error();
    EXPECT_EQ(r->has_value(), c.update) << c.offered;
  }
}

TEST(Manifest, TheEntryOfThisPlatform) {
  auto r = offered_release(manifest("1.0.1"), "1.0.0", "windows-x86_64");
  ASSERT_TRUE(r && *r);
  const Release& rel = **r;
  EXPECT_EQ(rel.version, "1.0.1");
  EXPECT_EQ(rel.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(rel.notes, "Исправления");
  EXPECT_EQ(rel.url, "https://f.example/morvale-setup.exe");
  EXPECT_EQ(rel.signature, "c2lnLXdpbg==");
  // The raw entry is the one chosen, not the whole manifest with every platform's.
  EXPECT_EQ(rel.raw, json({{"url", rel.url}, {"signature", rel.signature}}));

  // One entry for every platform.
  auto flat = offered_release(R"({"version":"1.1.0","url":"https://f.example/p","signature":"cw=="})", "1.0.0", "linux-x86_64");
  // Without "platforms", url and signature are read from the top level, an absent pub_date gives
  // an empty date, and raw is the whole manifest, version included.
  ASSERT_TRUE(flat && *flat);
  EXPECT_EQ((*flat)->url, "https://f.example/p");
  EXPECT_EQ((*flat)->date, "");
  EXPECT_EQ((*flat)->raw.at("version"), "1.1.0");
}

// Each body fails at a different step: not an object, no version, an unparsable version, no entry
// for the platform, an entry without signature, and a flat manifest without url. The exact message
// of each is checked.
TEST(Manifest, BrokenManifestsAreErrors) {
  struct Case {
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"<html>not found</html>", "the release manifest is not a JSON object"},
      {"[]", "the release manifest is not a JSON object"},
      {R"({"notes":"x"})", "the release manifest has no `version`"},
      {R"({"version":"one"})", "the release manifest's invalid version: expected major.minor.patch"},
      {manifest("1.0.1").replace(manifest("1.0.1").find("linux-x86_64"), 12, "linux-aarch64"),
       "the release manifest has no entry for the platform `linux-x86_64`"},
      {R"({"version":"1.0.1","platforms":{"linux-x86_64":{"url":"https://f.example/p"}}})",
       "the release manifest has no `signature` for the platform `linux-x86_64`"},
      {R"({"version":"1.0.1","signature":"cw=="})", "the release manifest has no `url` for this release"},
  };
  for (const auto& c : cases) {
    auto r = offered_release(c.body, "1.0.0", "linux-x86_64");
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.error);
  }
  // Not newer: the platform entry is not needed.
  EXPECT_TRUE(offered_release(R"({"version":"1.0.0"})", "1.0.0", "linux-x86_64"));
}

}  // namespace
}  // namespace shell::updater
