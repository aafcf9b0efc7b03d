// Loads the media framework and the plugins an episode's pipeline uses on a worker
// thread of the web process, so the first episode after a launch does not wait for them.
#pragma once

namespace shell::linux_backend {

// Starts the worker once per process; later calls do nothing. No pipeline is built.
void warm_media_once();

}  // namespace shell::linux_backend
