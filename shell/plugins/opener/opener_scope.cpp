#include "opener_scope.h"

namespace shell::opener {
namespace {

// Backtracking glob; `star_crosses_slash` decides whether a single '*' may take a '/'.
bool glob(std::string_view p, std::string_view t, bool star_crosses_slash) {
  if (p.empty()) return t.empty();
  if (p.starts_with("**")) {
    for (std::size_t i = 0; i <= t.size(); ++i)
      if (glob(p.substr(2), t.substr(i), star_crosses_slash)) return true;
    return false;
  }
  if (p[0] == '*') {
    for (std::size_t i = 0; i <= t.size(); ++i) {
      if (glob(p.substr(1), t.substr(i), star_crosses_slash)) return true;
      if (i < t.size() && t[i] == '/' && !star_crosses_slash) return false;
    }
    return false;
  }
  if (t.empty()) return false;
  if (p[0] != '?' && p[0] != t[0]) return false;
  return glob(p.substr(1), t.substr(1), star_crosses_slash);
}

bool any_match(const std::vector<json>& entries, const char* key, std::string_view text) {
  const bool is_path = std::string_view(key) == "path";
  for (const json& e : entries) {
    if (!e.is_object() || !e.contains(key) || !e[key].is_string()) continue;
    const std::string& pattern = e[key].get_ref<const std::string&>();
    if (is_path ? path_pattern_match(pattern, text) : url_pattern_match(pattern, text)) return true;
  }
  return false;
}

}  // namespace

bool path_pattern_match(std::string_view pattern, std::string_view text) { return glob(pattern, text, false); }
bool url_pattern_match(std::string_view pattern, std::string_view text) { return glob(pattern, text, true); }

bool scope_allows(const std::vector<json>& allow, const std::vector<json>& deny, const char* key,
                  std::string_view text) {
  return any_match(allow, key, text) && !any_match(deny, key, text);
}

}  // namespace shell::opener
