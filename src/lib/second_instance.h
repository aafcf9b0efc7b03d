#pragma once
#include <string>
#include <vector>

#include "core/app.h"

namespace app {
// A later launch handed over its arguments (program path first) and working folder.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);
}  // namespace app
