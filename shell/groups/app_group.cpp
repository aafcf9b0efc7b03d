/*
 * Answers the page's app commands: the package name from the app context, the version from the app
 * config, and a fixed shell version string; any other command returns false and is left unhandled.
 */
#include "core/app.h"
#include "groups.h"

namespace shell::groups {
namespace {

constexpr const char* kShellVersion = "1.0.0";

class AppGroup final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(AppHandle& app, std::string_view command, Invoke& call) override {
    if (command == "name") return call.resolver.resolve(app.context().package.name), true;
    if (command == "version") return call.resolver.resolve(app.config().version), true;
    if (command == "shell_version") return call.resolver.resolve(kShellVersion), true;
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> app_group() { return std::make_unique<AppGroup>(); }

}  // namespace shell::groups
