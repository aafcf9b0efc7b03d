#pragma once
#include <string>
#include <string_view>

// Byte-level helpers for the URL parser. Text is UTF-8 throughout; code points
// at or above U+0080 are in every percent-encode set, so encoding a code point
// is the same as encoding each of its bytes.
namespace shell::url::detail {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);

inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(int c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace shell::url::detail
