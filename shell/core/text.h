#pragma once
#include <string>
#include <string_view>

// The native side's text toolkit: UTF-8 checks, hexadecimal digits and percent-decoding.
namespace shell {

// Each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

// The value of one hexadecimal digit, or -1.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits by value, for writing hexadecimal.
inline constexpr char kHexUpper[] = "0123456789ABCDEF";
inline constexpr char kHexLower[] = "0123456789abcdef";

// "%XX" with two hexadecimal digits becomes that byte; every other byte, a '%' that
// starts no such triple included, is kept.
std::string percent_decode(std::string_view text);

}  // namespace shell
