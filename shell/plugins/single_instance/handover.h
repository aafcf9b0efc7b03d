#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

// The record a later launch hands to the running instance, independent of how it
// travels: kind 1542, then "cwd|arg|arg…" as UTF-8 with a final NUL.
namespace shell::single_instance {

inline constexpr std::uint32_t kHandoverKind = 1542;

struct Handover {
  std::string cwd;
  std::vector<std::string> args;  // program path first
};

// The data bytes: working folder, "|", the arguments joined with "|", NUL.
std::string handover_text(const std::string& cwd, const std::vector<std::string>& args);

// Reads the data of a record of the given kind; nothing for any other kind.
// The text ends at its first NUL; ill-formed UTF-8 reads as U+FFFD; every "|" splits.
std::optional<Handover> read_handover(std::uint32_t kind, std::span<const std::uint8_t> data);

// Ill-formed sequences replaced by U+FFFD, one per maximal invalid subpart.
using shell::utf8_lossy;
using shell::valid_utf8;

// The wire frame on a stream socket: u32 kind, u32 byte length (host order), data.
// The answer is one u32: 1 once the record has been handled, 0 when the record is
// refused (longer than kMaxRecord).
inline constexpr std::size_t kFrameHeader = 8;
inline constexpr std::uint32_t kMaxRecord = 1u << 20;
std::string frame(std::uint32_t kind, std::string_view data);
struct FrameHeader {
  std::uint32_t kind;
  std::uint32_t length;
};
FrameHeader read_header(std::span<const std::uint8_t, kFrameHeader> bytes);

// Why a launch whose record is `size` bytes cannot hand it over.
std::string too_long_text(std::size_t size);

}  // namespace shell::single_instance
