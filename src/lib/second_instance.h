#pragma once
#include <string>
#include <vector>

#include "core/app.h"

namespace app {
// A later launch handed over its arguments (program path first) and working folder:
// a link among them goes to the page, and one line goes to standard output.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// The arguments in list notation, links of the given schemes shown without their
// query and fragment (a sign-in link carries its tokens there).
std::string argument_list(const std::vector<std::string>& args, const std::vector<std::string>& schemes);
}  // namespace app
