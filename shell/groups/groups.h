#pragma once
#include <memory>
#include <vector>

#include "core/plugin.h"

namespace shell::groups {
// The shell's own command groups, each a plugin named after its group.
std::unique_ptr<Plugin> app_group();
std::unique_ptr<Plugin> event_group();
std::unique_ptr<Plugin> window_group();
std::unique_ptr<Plugin> webview_group();
std::unique_ptr<Plugin> path_group();
// image, menu, tray, resources: granted, but without meaning on this backend.
std::vector<std::unique_ptr<Plugin>> unsupported_groups();
}  // namespace shell::groups
