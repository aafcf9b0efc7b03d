/*
 * Collects the shell's own command groups into one list in a fixed order, with every unsupported
 * group appended after the five working ones.
 */
#include "core/builder.h"
#include "groups.h"

namespace shell {

std::vector<std::unique_ptr<Plugin>> core_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(groups::app_group());
  out.push_back(groups::event_group());
  out.push_back(groups::window_group());
  out.push_back(groups::webview_group());
  out.push_back(groups::path_group());
  for (auto& p : groups::unsupported_groups()) out.push_back(std::move(p));
  return out;
}

}  // namespace shell
