#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/plugin.h"

namespace shell {

// The shell's plugins. Each one's settings come from the configuration by its name.
std::unique_ptr<Plugin> os_plugin();
std::unique_ptr<Plugin> websocket_plugin();
std::unique_ptr<Plugin> process_plugin();
std::unique_ptr<Plugin> updater_plugin();
std::unique_ptr<Plugin> opener_plugin();
std::unique_ptr<Plugin> deep_link_plugin();

// Called in the running instance when another launch hands over its arguments
// (program path first) and working folder.
using SecondInstanceCallback =
    std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>;
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback);

}  // namespace shell
