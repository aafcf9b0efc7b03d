#pragma once
#include <string>
#include <vector>

namespace shell {
// The process's command line, program path first (set once by main).
void set_process_args(int argc, char** argv);
const std::vector<std::string>& process_args();
// True when WebKitWebDriver started us: the web view is handed to the driver.
bool automation_requested();
// The command line as the user gave it: the process's arguments without the
// driver's --automation flag, program path first.
std::vector<std::string> launch_args();
}  // namespace shell
