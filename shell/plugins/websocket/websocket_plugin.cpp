#include "plugins/plugins.h"

namespace shell {
namespace {

class WebsocketPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "websocket"; }
};

}  // namespace

std::unique_ptr<Plugin> websocket_plugin() { return std::make_unique<WebsocketPlugin>(); }

}  // namespace shell
