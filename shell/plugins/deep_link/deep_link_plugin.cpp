#include "deep_link.h"

#include "core/process_args.h"
#include "plugins/plugins.h"
#include "url/whatwg_url.h"

namespace shell {

std::optional<std::string> launch_link(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  auto url = url::parse_url(args[1]);
  if (!url) return std::nullopt;
  for (const auto& s : schemes)
    if (url->scheme == s) return url->href();
  return std::nullopt;
}

Result<> DeepLinkPlugin::setup(AppHandle& app, const json& config) {
  if (config.is_object() && config.contains("desktop")) {
    const json& desktop = config["desktop"];
    std::vector<std::string> schemes;
    if (desktop.is_object() && desktop.contains("schemes") && desktop["schemes"].is_array())
      for (const auto& s : desktop["schemes"])
        if (s.is_string()) schemes.push_back(s.get<std::string>());
    schemes_ = std::move(schemes);
  }
  // No page exists yet: the launch's own link only lands in the current links.
  handle_args(app, launch_args());
  return {};
}

void DeepLinkPlugin::handle_args(AppHandle& app, const std::vector<std::string>& args) {
  if (!schemes_) return;
  auto link = launch_link(args, *schemes_);
  if (!link) return;
  {
    std::lock_guard lock(mu_);
    current_ = {*link};
  }
  app.emit("deep-link://new-url", json::array({*link}));
}

std::vector<std::string> DeepLinkPlugin::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

bool DeepLinkPlugin::handle(AppHandle&, std::string_view command, Invoke& call) {
  if (command != "get_current") return false;
  const auto links = current();
  call.resolver.resolve(links.empty() ? json(nullptr) : json(links));
  return true;
}

std::unique_ptr<Plugin> deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace shell
