#pragma once
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/invoke.h"

namespace app {

// The shell's handler for the page's own commands (names without "plugin:").
// Returns false for a name it does not take; for a taken call it, or the task it
// starts, answers call.resolver exactly once.
bool invoke_handler(shell::AppHandle& app, shell::Invoke& call);

// The names it takes, in its table's order.
std::vector<std::string_view> command_names();

}  // namespace app
