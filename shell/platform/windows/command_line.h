#pragma once
#include <string>
#include <vector>

namespace shell::windows {

// The process's arguments as UTF-8, program path first. main's argv holds them in the
// ANSI code page, which cannot carry every character of a link or a path.
std::vector<std::string> command_line_args();

}  // namespace shell::windows
