#include "handover.h"

#include <cstring>

namespace shell::single_instance {

std::string handover_text(const std::string& cwd, const std::vector<std::string>& args) {
  std::string text = cwd;
  text += '|';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += '|';
    text += args[i];
  }
  text += '\0';
  return text;
}

namespace {

// Length of the well-formed sequence at s[i], or 0 with *bad the count of bytes
// that form its maximal invalid subpart (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  *bad = 1;
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return *bad = k, 0;
    const unsigned char t = b(i + k);
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return *bad = k, 0;
  }
  return n;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad;
    if (const std::size_t n = sequence_at(s, i, &bad)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad;
    const std::size_t n = sequence_at(s, i, &bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::optional<Handover> read_handover(std::uint32_t kind, std::span<const std::uint8_t> data) {
  if (kind != kHandoverKind) return std::nullopt;
  std::string_view raw(reinterpret_cast<const char*>(data.data()), data.size());
  raw = raw.substr(0, raw.find('\0'));
  const std::string text = utf8_lossy(raw);

  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t bar = text.find('|', start);
    pieces.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  Handover h;
  h.cwd = std::move(pieces.front());
  h.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
  return h;
}

std::string frame(std::uint32_t kind, std::string_view data) {
  std::string out(kFrameHeader, '\0');
  const auto length = static_cast<std::uint32_t>(data.size());
  std::memcpy(out.data(), &kind, 4);
  std::memcpy(out.data() + 4, &length, 4);
  out.append(data);
  return out;
}

FrameHeader read_header(std::span<const std::uint8_t, kFrameHeader> bytes) {
  FrameHeader h;
  std::memcpy(&h.kind, bytes.data(), 4);
  std::memcpy(&h.length, bytes.data() + 4, 4);
  return h;
}

}  // namespace shell::single_instance
