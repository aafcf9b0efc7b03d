#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace shell::opener {

// Scope patterns: "**" matches any remainder, "*" any run of characters but '/'
// in a path pattern and any run at all in a URL pattern, "?" one character.
bool path_pattern_match(std::string_view pattern, std::string_view text);
bool url_pattern_match(std::string_view pattern, std::string_view text);

// True when some allow entry's `key` ("path" or "url") matches text and no deny entry does.
bool scope_allows(const std::vector<json>& allow, const std::vector<json>& deny, const char* key,
                  std::string_view text);

}  // namespace shell::opener
