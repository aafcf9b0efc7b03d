#pragma once
#include "core/app.h"
#include "core/invoke.h"

namespace app {

// The shell's handler for the page's own commands (names without "plugin:").
// Returns false for a name it does not take; for a taken call it, or the task it
// starts, answers call.resolver exactly once.
bool invoke_handler(shell::AppHandle& app, shell::Invoke& call);

}  // namespace app
