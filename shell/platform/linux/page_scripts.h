#pragma once
#include <string>

namespace shell::linux_backend {
// The bridge put into the top frame of the app's own pages: invoke, callbacks and the
// operating-system type. `token` ties calls to that frame.
std::string bridge_script(const std::string& token, const std::string& os_type);
// Moves the window when a press lands on an element marked as a drag region.
std::string drag_region_script();
}  // namespace shell::linux_backend
