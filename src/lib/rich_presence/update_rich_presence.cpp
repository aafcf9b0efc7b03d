#include "update_rich_presence.h"

#include <exception>

#include "app/build_settings.h"

namespace app {

shell::Result<> update_rich_presence(DiscordRPC& state, const std::string& details,
                                     const std::string& state_text, const std::string& large_image) {
  try {
    DiscordRPCLock lock(state);
    if (lock.poisoned()) return shell::fail("poisoned lock: another task failed inside");
    auto& client = lock.client();
    if (!client) return shell::fail("Discord RPC client is not initialized");
    auto sent = client->set_activity(details, state_text, large_image, std::string(settings::kRichPresenceCaption));
    // A Discord that stopped reading has been let go: later calls fail at once.
    if (!client->connected()) client.reset();
    return sent;
  } catch (const std::exception& e) {
    // The lock has been released by now and the state marked poisoned; this call
    // still answers instead of letting the exception reach the shell.
    return shell::fail(e.what());
  } catch (...) {
    return shell::fail("rich presence update failed");
  }
}

}  // namespace app
