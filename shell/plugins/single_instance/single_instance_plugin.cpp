#include <cstdio>
#include <cstdlib>

#include "core/app.h"
#include "core/process_args.h"
#include "core/runtime.h"
#include "handover.h"
#include "instance_claim.h"
#include "plugins/plugins.h"

namespace shell {
namespace {

using namespace single_instance;

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback cb) : callback_(std::move(cb)) {}
  std::string_view name() const override { return "single-instance"; }

  Result<> setup(AppHandle& app, const json&) override {
    auto claim = claim_instance(app.config().identifier, handover_text(working_folder(), launch_args()),
                                [this, &app](Handover h) {
                                  if (callback_) callback_(app, h.args, h.cwd);
                                });
    switch (claim.outcome) {
      case Outcome::handed_over:
        // The running instance has the arguments: this launch ends before any window.
        clean_up(app);
        std::exit(0);
      case Outcome::first:
        guard_ = std::move(claim.guard);
        break;
      case Outcome::standalone:
        break;
      case Outcome::refused:
        // Never a second window beside the running one, and never a launch that keeps
        // trying: start-up ends with the reason.
        return fail(claim.refusal);
    }
    return {};
  }

  // Later launches wait from here on; the claim itself goes with this plugin, after
  // the window, the page bridge and the web context.
  void on_exit(AppHandle&) override {
    if (guard_) guard_->stop_serving();
  }

 private:
  // What the shell does when its loop ends, for the plugins set up so far.
  void clean_up(AppHandle& app) {
    for (auto& p : app.plugins())
      if (p.get() != this) p->on_exit(app);
    runtime::shutdown();
    std::fflush(stdout);
  }

  SecondInstanceCallback callback_;
  std::unique_ptr<InstanceGuard> guard_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace shell
