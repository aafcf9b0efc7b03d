#pragma once
#include <functional>

#include "core/context.h"
#include "core/result.h"

namespace app {

// Start-up: registers the plugins, connects rich presence, builds the context on its
// own thread and runs the shell. Returns the process's exit code.
int run();

// The same with another context builder (tests inject a failing one).
int run_with(std::function<shell::Result<shell::Context>()> build_context);

}  // namespace app
