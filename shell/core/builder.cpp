/*
 * Builds an AppHandle in a fixed order: managed state, the invoke handler, core plugins, then the
 * registered ones, each set up with its own settings section, and finally the setup hook.
 */
#include "builder.h"

namespace shell {

Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<std::unique_ptr<AppHandle>> Builder::build(Context context) {
  auto app = std::make_unique<AppHandle>(std::move(context));
  for (auto& add : states_) add(*app);
  app->invoke_handler() = std::move(handler_);

  auto& all = app->plugins();
  for (auto& p : core_plugins()) all.push_back(std::move(p));
  for (auto& p : plugins_) all.push_back(std::move(p));
  // The pointers were moved out, so clearing drops the empty entries; a later build adds no
  // registered plugins.
  plugins_.clear();

  const json& settings = app->config().plugins;
  for (std::size_t i = 0; i < all.size(); ++i) {
    Plugin& p = *all[i];
    const std::string name(p.name());
    // A plugin with no settings entry gets a null json, not an error.
    const json config = settings.contains(name) ? settings.at(name) : json();
    // Set-up stops at the first failure, and the partly built app is destroyed on return.
    if (auto r = p.setup(*app, config); !r)
      return fail("failed to setup plugin `" + name + "`: " + r.error());
  }
  if (setup_)
    if (auto r = setup_(*app); !r) return fail(r.error());
  return app;
}

}  // namespace shell
