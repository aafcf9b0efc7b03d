#include "url_encode.h"

#include "core/text.h"

namespace shell::url::detail {

bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  if (set == EncodeSet::c0_control) return false;
  if (set == EncodeSet::fragment) return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
  bool query = b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
  if (set == EncodeSet::query) return query;
  if (set == EncodeSet::special_query) return query || b == '\'';
  bool path = query || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
  if (set == EncodeSet::path) return path;
  return path || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') || b == '|';
}

void append_encoded(std::string& out, unsigned char b, EncodeSet set) {
  if (!in_encode_set(b, set)) {
    out.push_back(static_cast<char>(b));
    return;
  }
  out.push_back('%');
  out.push_back(kHexUpper[b >> 4]);
  out.push_back(kHexUpper[b & 0xF]);
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

}  // namespace shell::url::detail
