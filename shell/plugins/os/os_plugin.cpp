#include "plugins/plugins.h"

namespace shell {
namespace {

class OsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "os"; }
};

}  // namespace

std::unique_ptr<Plugin> os_plugin() { return std::make_unique<OsPlugin>(); }

}  // namespace shell
