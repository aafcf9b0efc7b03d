#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace shell::linux_backend {

// The page's alerts and confirmations show as the application's own dialogs (its name
// in the title, Russian buttons) over `parent`, not as the engine's English sheet.
// Prompts and leave-page questions, which the page never asks, are declined.
void show_script_dialogs_as_app(WebKitWebView* view, GtkWindow* parent, const std::string& app_name);

}  // namespace shell::linux_backend
