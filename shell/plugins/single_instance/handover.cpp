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

std::string too_long_text(std::size_t size) {
  return "the running instance cannot take this launch's command line: " + std::to_string(size) +
         " bytes, more than " + std::to_string(kMaxRecord);
}

}  // namespace shell::single_instance
