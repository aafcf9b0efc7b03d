#pragma once
#include <string>

namespace shell {

// The page's side of the bridge (core/page_bridge.h), put into the top frame of the
// app's own pages: window.__MORVALE_SHELL__ with invoke, answer, the callbacks and
// the operating-system type. `post` is a script expression, evaluated before any page
// script runs, whose value sends a call's text to the engine; `receive` is script run
// after it with `shell` in scope, wiring the engine's answers in where the engine does
// not call shell.answer itself.
std::string bridge_script(const std::string& os_type, const std::string& post, const std::string& receive = "");

// Moves the window when a press lands on an element marked as a drag region, and
// toggles maximise on a double press.
std::string drag_region_script();

// Frees the page from an outside stylesheet that does not arrive within a few seconds.
std::string outside_stylesheet_deadline_script();

}  // namespace shell
