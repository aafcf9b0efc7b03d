#pragma once
#include <string>

namespace shell {

// How a failed system call reads wherever the page can see it: the system's message
// for the error code followed by " (os error N)".
std::string os_error_text(int code);

}  // namespace shell
