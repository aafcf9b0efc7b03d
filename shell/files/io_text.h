#pragma once
#include <string>
#include <string_view>

namespace app {

// What the page sees for a failed file operation: the system's message for the
// error code followed by " (os error N)".
std::string io_error_text(int err);

// Fixed texts of the file layer for failures that carry no system code.
inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kWriteZero = "failed to write whole buffer";

}  // namespace app
