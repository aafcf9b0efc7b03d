#pragma once
#include <string>

#include "core/result.h"
#include "discord_rpc.h"

namespace app {

// The page's rich-presence update: sends one activity with the three texts and the
// build's fixed large-image caption, holding the DiscordRPC lock while writing. The
// write waits for Discord at most RichPresenceClient::kWriteLimit; a Discord that has
// not taken the frame by then is dropped from the state. Failure texts are the ones
// the page is shown.
shell::Result<> update_rich_presence(DiscordRPC& state, const std::string& details,
                                     const std::string& state_text, const std::string& large_image);

}  // namespace app
