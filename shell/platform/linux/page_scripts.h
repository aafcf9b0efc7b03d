#pragma once
#include <cstddef>
#include <string>

namespace shell::linux_backend {
// The script world that holds the bridge's message handler. Only the relay script runs
// there, and only in the top frame of the app's own pages, so no other frame can post.
inline constexpr const char* kBridgeWorld = "morvale-bridge";
// The DOM event that carries a call's text from the page's world to the relay.
inline constexpr const char* kCallEvent = "morvale:call";

// Calls at least this long (in UTF-16 units) travel as the body of a POST to kCallPath
// on the app's own scheme, which the shell reads off the main loop; shorter ones go
// through the message handler.
inline constexpr std::size_t kPostedCallLength = 64 * 1024;
inline constexpr const char* kCallPath = "/__bridge/call";
// The POST carries the relay's key in this header; the shell refuses any other.
inline constexpr const char* kCallKeyHeader = "X-Bridge-Key";

// The bridge put into the top frame of the app's own pages: invoke, callbacks and the
// operating-system type.
std::string bridge_script(const std::string& os_type);
// Runs in kBridgeWorld: passes each call's text from the page on to the handler, large
// ones by POST with `key`.
std::string bridge_relay_script(const std::string& key);
}  // namespace shell::linux_backend
