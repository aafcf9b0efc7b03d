#pragma once
#include <string>
#include <string_view>

#include "invoke.h"
#include "json.h"
#include "result.h"

namespace shell {

class AppHandle;

// A shell plugin: set up once while the shell is built, then answers its
// "plugin:<name>|<command>" calls (after the grant check) on the main thread.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // config is the plugin's settings from the configuration, or null.
  virtual Result<> setup(AppHandle& app, const json& config) {
    (void)app; (void)config;
    return {};
  }
  // Returns false when the plugin has no such command.
  virtual bool handle(AppHandle& app, std::string_view command, Invoke& call) {
    (void)app; (void)command; (void)call;
    return false;
  }
  // Script put into the page before its own scripts run (top frame only).
  virtual std::string page_script() const { return {}; }
  // Called once when the event loop has ended, before the process exits.
  virtual void on_exit(AppHandle& app) { (void)app; }
};

}  // namespace shell
