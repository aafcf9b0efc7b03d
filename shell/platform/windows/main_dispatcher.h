#pragma once
// runtime::on_main on Windows: the main thread owns a message-only window; on_main
// queues the function and posts that window a wake-up, and the window runs the queue.
// Modal loops (a message box, a window being moved) dispatch it too.
namespace shell::windows {
// Makes the calling thread the main thread. Functions queued before it run once its
// message loop runs.
void start_main_dispatcher();
}  // namespace shell::windows
