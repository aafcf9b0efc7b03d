#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "app.h"
#include "context.h"
#include "invoke.h"
#include "plugin.h"
#include "result.h"

namespace shell {

using SetupHook = std::function<Result<>(AppHandle&)>;

// Collects plugins, managed state and handlers, then builds the application from the
// context: the shell's own command groups are set up first, then the plugins in the
// order they were added.
class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> p);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states_.push_back([value](AppHandle& app) { app.manage(value); });
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);

  // Sets up every part; fails with the first set-up error's description.
  Result<std::unique_ptr<AppHandle>> build(Context context);

  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::function<void(AppHandle&)>> states_;
  InvokeHandler handler_;
  SetupHook setup_;
};

// Built-in command groups (app, event, path, window, webview, ...), added before the
// registered plugins. Defined by the shell's core groups.
std::vector<std::unique_ptr<Plugin>> core_plugins();

// Runs the event loop on the calling thread until the window closes; returns the exit code.
// The window and its page are created once the loop runs. Defined by the platform backend.
int run(AppHandle& app);

// Settles what the web view reads from the process environment. main calls it first,
// before any thread runs. Defined by the platform backend.
void prepare_environment();

}  // namespace shell
