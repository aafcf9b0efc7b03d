#pragma once
#include <string>
#include <string_view>

namespace shell {

// Each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

}  // namespace shell
