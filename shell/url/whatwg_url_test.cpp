#include "whatwg_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using shell::url::parse_url;

struct Case {
  std::string input;
  std::optional<std::string> href;  // nothing: the input must not parse
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    if (!c.href) {
      EXPECT_FALSE(url) << "input: " << c.input << " parsed as " << url->href();
    } else {
      ASSERT_TRUE(url) << "input: " << c.input;
      EXPECT_EQ(url->href(), *c.href) << "input: " << c.input;
    }
  }
}

TEST(url_parser, DeepLinksKeepTheirTextAndLowerTheScheme) {
  expect_cases({
      {"mrvl://anime?id=5", "mrvl://anime?id=5"},
      {"MRVL://anime?id=5", "mrvl://anime?id=5"},
      {"MrVl://Anime/Path?ID=5#Top", "mrvl://Anime/Path?ID=5#Top"},
      {" \x01mrvl://anime?id=5\x1f ", "mrvl://anime?id=5"},
      {"mr\tvl://an\nime?id=\r5", "mrvl://anime?id=5"},
      {"mrvl:anime", "mrvl:anime"},
      {"a+b-c.d:x", "a+b-c.d:x"},
  });
}

TEST(url_parser, TextWithoutAValidSchemeFails) {
  expect_cases({
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"mrvl", std::nullopt},
      {"anime?id=5", std::nullopt},
      {":x", std::nullopt},
      {"1mrvl:x", std::nullopt},
      {"mr vl:x", std::nullopt},
      {"mr_vl:x", std::nullopt},
      {"\xC3\xB1:x", std::nullopt},
  });
}

TEST(url_parser, AuthorityOfNonSpecialSchemes) {
  expect_cases({
      {"sc://\xC3\xB1", "sc://%C3%B1"},
      {"sc://a b/", std::nullopt},
      {"sc://a<b", std::nullopt},
      {"sc://a^b", std::nullopt},
      {"sc://a|b", std::nullopt},
      {"sc://a]b", std::nullopt},
      {"sc://%/", "sc://%/"},
      {"sc://a\x01" "b/", "sc://a%01b/"},
      {"sc://", "sc://"},
      {"sc:///x", "sc:///x"},
      {"sc://@/", std::nullopt},
      {"sc://user@/", std::nullopt},
      {"sc://:@host", "sc://host"},
      {"sc://user:pa:ss@host/", "sc://user:pa%3Ass@host/"},
      {"sc://a@b@c/", "sc://a%40b@c/"},
      {"sc://\"u v\";=[]@h", "sc://%22u%20v%22%3B%3D%5B%5D@h"},
      {"sc://Host.Example/", "sc://Host.Example/"},
  });
}

TEST(url_parser, PortsHaveNoDefaultsOutsideSpecialSchemes) {
  expect_cases({
      {"sc://x:65535", "sc://x:65535"},
      {"sc://x:65536", std::nullopt},
      {"sc://x:99999999999999999999/", std::nullopt},
      {"sc://:65536", std::nullopt},
      {"sc://:12/", std::nullopt},
      {"sc://x:0080/", "sc://x:80/"},
      {"mrvl://x:443", "mrvl://x:443"},
      {"sc://x:/", "sc://x/"},
      {"sc://x:8a/", std::nullopt},
  });
}

TEST(url_parser, BracketedHostsAreIpv6) {
  expect_cases({
      {"sc://[::1]/", "sc://[::1]/"},
      {"sc://[0:0:0:0:0:0:0:1]", "sc://[::1]"},
      {"sc://[1:0:0:2::3:0]", "sc://[1::2:0:0:3:0]"},
      {"sc://[::ffff:1.2.3.4]", "sc://[::ffff:102:304]"},
      {"sc://[A:B::C]:7", "sc://[a:b::c]:7"},
      {"sc://[::1", std::nullopt},
      {"sc://[x]", std::nullopt},
      {"sc://[1:2:3:4:5:6:7:8:9]", std::nullopt},
      {"sc://[::1.2.3.256]", std::nullopt},
  });
}

TEST(url_parser, PathSegmentsAndDots) {
  expect_cases({
      {"sc://x/%2e%2E/y", "sc://x/y"},
      {"sc://x/a/./b/../c", "sc://x/a/c"},
      {"sc://x/a/..", "sc://x/"},
      {"sc://x/a/.", "sc://x/a/"},
      {"sc://x/a/%2E/b/.%2e/c", "sc://x/a/c"},
      {"sc://x/.../", "sc://x/.../"},
      {"sc://x/a\\b", "sc://x/a\\b"},
      {"sc://x/ \"<>`{}^\xC3\xA9", "sc://x/%20%22%3C%3E%60%7B%7D%5E%C3%A9"},
      {"non-spec:/.//p", "non-spec:/.//p"},
      {"non-spec:/..//p", "non-spec:/.//p"},
      {"non-spec:/a/..//p", "non-spec:/.//p"},
      {"sc:/", "sc:/"},
      {"sc:/..", "sc:/"},
  });
}

TEST(url_parser, OpaquePathsQueriesAndFragments) {
  expect_cases({
      {"sc:", "sc:"},
      {"sc:\\../", "sc:\\../"},
      {"mrvl:a\x01" "b\x7f", "mrvl:a%01b%7F"},
      {"mrvl:\xC3\xB1 x", "mrvl:%C3%B1 x"},
      {"mrvl:a  ?q", "mrvl:a %20?q"},
      {"mrvl:a #f", "mrvl:a%20#f"},
      {"sc://x?q w\"'<>#f `\"<>", "sc://x?q%20w%22'%3C%3E#f%20%60%22%3C%3E"},
      {"sc://x#a#b?c", "sc://x#a#b?c"},
      {"sc://x?", "sc://x?"},
      {"sc://x#", "sc://x#"},
      {"sc:?q#f", "sc:?q#f"},
  });
}

TEST(url_parser, IllFormedUtf8ReadsAsReplacementCharacters) {
  expect_cases({
      {"mrvl:\xFF", "mrvl:%EF%BF%BD"},
      {"mrvl:\xC3", "mrvl:%EF%BF%BD"},
      {"mrvl:\xE2\x82x", "mrvl:%EF%BF%BDx"},
      {"mrvl:\xED\xA0\x80", "mrvl:%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"mrvl:\xC0\xAF", "mrvl:%EF%BF%BD%EF%BF%BD"},
      {"mrvl://h/\xF0\x9F\x98\x80", "mrvl://h/%F0%9F%98%80"},
  });
}

TEST(url_parser, SpecialSchemesAreRecognisedButNeverTheDeepLinkScheme) {
  for (const char* input : {"HTTP://x", "https://example.com/a", "file:///tmp/x", "ws:x", "ftp://h:21/"}) {
    auto url = parse_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_TRUE(url->special()) << input;
    EXPECT_NE(url->scheme, "mrvl") << input;
  }
  EXPECT_EQ(parse_url("HTTP://x")->scheme, "http");
  EXPECT_FALSE(parse_url("http://"));
}

}  // namespace
