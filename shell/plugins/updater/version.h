#pragma once
// Semantic versions as release manifests give them, ordered the way the updater
// decides whether a manifest offers something newer.
#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace shell::updater {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build identifiers

  std::string text() const;
};

// "1.2.3", "1.2.3-beta.2+build.7"; a leading "v" is allowed.
Result<Version> parse_version(std::string_view text);

// Semantic-version precedence, with build metadata deciding last: no build part comes
// before any, and build identifiers compare like pre-release ones.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace shell::updater
