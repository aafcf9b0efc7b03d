// Loads the media framework and the plugins an episode's pipeline uses on a worker
// thread of the web process, so the first episode after a launch does not wait for them.
#pragma once

namespace shell::linux_backend {

// The function the module puts into the app's page: the page calls it once an episode may
// soon play (it shows a title page, the library or a player), and the worker starts then.
inline constexpr const char* kPrepareMediaFunction = "__MORVALE_PREPARE_MEDIA__";

// Starts the worker once per process; later calls do nothing. No pipeline is built.
void warm_media_once();

}  // namespace shell::linux_backend
