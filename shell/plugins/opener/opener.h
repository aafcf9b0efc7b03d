#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace shell::opener {

// How an allowed target reaches the desktop: "open" hands a URI to its default
// handler, "reveal" shows a file:// URI in the file manager. Tests swap it.
using Launcher = Result<> (*)(std::string_view action, const std::string& uri);
void set_launcher(Launcher launcher);  // nullptr restores the desktop's own
Result<> desktop_launch(std::string_view action, const std::string& uri);

// The platform's side (opener_linux.cpp, opener_windows.cpp).
// A target with a scheme as it is; a local path as a file:// URI.
Result<std::string> to_uri(const std::string& target);
// Nothing when path names something that exists, else the system's error text.
Result<> existing(const std::string& path);

// The page script that turns a click on an outside link meant for a new window
// into plugin:opener|open_url.
std::string link_click_script();

}  // namespace shell::opener
