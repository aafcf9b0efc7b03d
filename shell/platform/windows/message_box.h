#pragma once
#include <windows.h>

#include <string>

namespace shell::windows {

// A modal message with the application's name as its title and one button, labelled
// in Russian like the rest of the interface (the system's own box labels its buttons
// in the system's language). Returns once it is dismissed.
void show_message(HWND owner, const std::string& title, const std::string& text, bool error = false);

// The same with a confirming and a cancelling button; true when confirmed.
bool ask(HWND owner, const std::string& title, const std::string& text);

}  // namespace shell::windows
