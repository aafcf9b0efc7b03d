#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/plugin.h"

namespace shell {

// The one link of a launch: exactly one argument after the program path that parses as
// an absolute URL of one of the schemes. Answers the URL as serialized.
std::optional<std::string> launch_link(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// Links of the application's own schemes: the launch's own link is kept for
// get_current, links of later launches also go to the page as deep-link://new-url.
class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  Result<> setup(AppHandle& app, const json& config) override;
  bool handle(AppHandle& app, std::string_view command, Invoke& call) override;

  // Deep-link handling of an argument list, program path first. Main thread.
  void handle_args(AppHandle& app, const std::vector<std::string>& args);

  // The configured schemes; nothing when the configuration has no deep-link settings.
  const std::optional<std::vector<std::string>>& schemes() const { return schemes_; }
  std::vector<std::string> current() const;

 private:
  std::optional<std::vector<std::string>> schemes_;
  mutable std::mutex mu_;
  std::vector<std::string> current_;
};

}  // namespace shell
