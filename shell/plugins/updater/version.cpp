#include "version.h"

#include <charconv>

namespace shell::updater {
namespace {

bool is_numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<unsigned long long> number(std::string_view s, std::string_view what) {
  if (!is_numeric(s)) return fail("invalid version: " + std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0') return fail("invalid version: " + std::string(what) + " has a leading zero");
  unsigned long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return fail("invalid version: " + std::string(what) + " is too large");
  return v;
}

Result<std::vector<std::string>> identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  while (true) {
    const auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return fail("invalid version: empty identifier");
    for (char c : id)
      if (!is_ident_char(c)) return fail("invalid version: unexpected character in an identifier");
    if (pre && is_numeric(id) && id.size() > 1 && id[0] == '0')
      return fail("invalid version: pre-release number has a leading zero");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

std::string_view strip_zeros(std::string_view s) {
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  return s;
}

std::strong_ordering compare_ids(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = is_numeric(a[i]), nb = is_numeric(b[i]);
    if (na && nb) {
      // Numbers compare by value (build numbers may carry leading zeros).
      const std::string_view x = strip_zeros(a[i]), y = strip_zeros(b[i]);
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (auto c = a[i] <=> b[i]; c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::string Version::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i ? "." : "-") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) s += (i ? "." : "+") + build[i];
  return s;
}

Result<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  Version v;
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto b = identifiers(text.substr(plus + 1), false);
    if (!b) return fail(b.error());
    v.build = std::move(*b);
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto p = identifiers(text.substr(dash + 1), true);
    if (!p) return fail(p.error());
    v.pre = std::move(*p);
    text = text.substr(0, dash);
  }
  const auto d1 = text.find('.');
  const auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return fail("invalid version: expected major.minor.patch");
  auto major = number(text.substr(0, d1), "major");
  auto minor = number(text.substr(d1 + 1, d2 - d1 - 1), "minor");
  auto patch = number(text.substr(d2 + 1), "patch");
  if (!major) return fail(major.error());
  if (!minor) return fail(minor.error());
  if (!patch) return fail(patch.error());
  v.major = *major, v.minor = *minor, v.patch = *patch;
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release comes before its release.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_ids(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_ids(a.build, b.build);
}

}  // namespace shell::updater
