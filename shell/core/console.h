#pragma once
#include <string_view>

namespace shell {

// Writes text to standard output and flushes it. A reader that went away (a closed
// pipe) loses the text but never ends the process. Defined by each platform.
void write_stdout(std::string_view text);

}  // namespace shell
