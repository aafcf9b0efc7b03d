// Parts of the application that have no Windows form yet, so that the executable can
// be assembled and started without them. Each is compiled only while its real form is
// missing from this build (src/morvale_windows.cmake looks for a source named after
// the factory, "<name>_plugin*.cpp", or for the updater an "installer*windows*.cpp");
// what the page asks of them is refused as not found.
#include <filesystem>

#include "commands/file_ops.h"
#include "commands/invoke_handler.h"
#include "plugins/plugins.h"

namespace shell {
namespace {

class AbsentPlugin final : public Plugin {
 public:
  explicit AbsentPlugin(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  std::string_view name_;
};

}  // namespace

#ifdef MORVALE_PENDING_OS
std::unique_ptr<Plugin> os_plugin() { return std::make_unique<AbsentPlugin>("os"); }
#endif
#ifdef MORVALE_PENDING_WEBSOCKET
std::unique_ptr<Plugin> websocket_plugin() { return std::make_unique<AbsentPlugin>("websocket"); }
#endif
#ifdef MORVALE_PENDING_UPDATER
std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<AbsentPlugin>("updater"); }
#endif
#ifdef MORVALE_PENDING_OPENER
std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<AbsentPlugin>("opener"); }
#endif
}  // namespace shell

#ifdef MORVALE_PENDING_COMMANDS
namespace app {
bool invoke_handler(shell::AppHandle&, shell::Invoke&) { return false; }
std::size_t sweep_stale_temporaries(const std::filesystem::path&) { return 0; }
}  // namespace app
#endif
