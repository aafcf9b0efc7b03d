/*
 * Turns the text the bridge posts into a CallMessage. parse_call_message parses strictly first.
 * Only on failure does it retry after repair_json_text has replaced invalid UTF-8 and lone
 * surrogate escapes, so well-formed calls take one pass. When even that fails, leading_id still
 * reads the id from the text's start, so the caller can answer with an error.
 */
#include "call_message.h"

#include <cctype>

#include "text.h"

namespace shell {
namespace {

// The code unit of a "\uXXXX" escape at text[i], or -1.
int escape_unit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = hex_value(text[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool is_high(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The id of a text that starts the way the bridge writes its calls.
std::optional<long long> leading_id(std::string_view text) {
  constexpr std::string_view head = "{\"id\":";
  if (!text.starts_with(head)) return std::nullopt;
  long long id = 0;
  std::size_t i = head.size(), digits = 0;
  // The 16-digit cap keeps the id within long long; a longer number stops at a digit, which then
  // fails the next check.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 16; ++i, ++digits)
    id = id * 10 + (text[i] - '0');
  // The digits must be followed by ',' or '}', so {"id":12, gives 12 but {"id":x gives nothing.
  if (digits == 0 || i >= text.size() || (text[i] != ',' && text[i] != '}')) return std::nullopt;
  return id;
}

}  // namespace

std::string repair_json_text(std::string_view raw) {
  const std::string bytes = utf8_lossy(raw);
  const std::string_view text = bytes;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const int unit = escape_unit(text, i);
      if (unit < 0) {  // any other escape, kept whole
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      // A high half directly followed by a low-half escape is a valid pair and keeps its 12
      // characters.
      if (is_high(unit) && is_low(escape_unit(text, i + 6))) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
      if (is_high(unit) || is_low(unit)) out += "\\ufffd";
      else out.append(text.substr(i, 6));
      i += 6;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

ParsedCall parse_call_message(std::string_view text) {
  ParsedCall out;
  json msg = json::parse(text, nullptr, false);
  if (msg.is_discarded()) msg = json::parse(repair_json_text(text), nullptr, false);
  if (!msg.is_object()) {
    out.id = leading_id(text);
    out.call = fail("invalid args: the call is not valid JSON");
    return out;
  }
  const auto id = msg.find("id");
  // An object with no integer id leaves id unset and call at its default failure, so nothing is
  // answered.
  if (id == msg.end() || !id->is_number_integer()) return out;
  out.id = id->get<long long>();
  const auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) {
    out.call = fail("invalid args: the call names no command");
    return out;
  }
  CallMessage call;
  call.id = *out.id;
  call.cmd = cmd->get<std::string>();
  // A missing or non-boolean "bytes" leaves it false, and a missing "args" leaves null.
  if (auto b = msg.find("bytes"); b != msg.end() && b->is_boolean()) call.bytes = b->get<bool>();
  if (auto a = msg.find("args"); a != msg.end()) call.args = std::move(*a);
  out.call = std::move(call);
  return out;
}

}  // namespace shell
