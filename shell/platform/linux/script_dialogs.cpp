#include "script_dialogs.h"

namespace shell::linux_backend {
namespace {

struct Owner {
  GtkWindow* parent;
  std::string app_name;
};

// The dialog in the pages' own dark colours, whatever the desktop's theme; only this
// dialog is named so, so nothing else of the desktop's or the page's look changes.
constexpr const char* kDialogName = "morvale-dialog";
constexpr const char* kDialogStyle = R"css(
#morvale-dialog, #morvale-dialog .background, #morvale-dialog box { background-color: #202020; color: #eeeeee; }
#morvale-dialog label { color: #eeeeee; }
#morvale-dialog button { background-image: none; background-color: #333333; color: #eeeeee;
  border: 1px solid #444444; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none; }
#morvale-dialog button:hover { background-color: #3d3d3d; }
#morvale-dialog button:active { background-color: #2a2a2a; }
#morvale-dialog button label { color: #eeeeee; }
#morvale-dialog .dialog-action-box { padding: 0 16px 16px 16px; }
#morvale-dialog .dialog-action-box button { border-radius: 8px; }
)css";
// Wide enough for the application's name in the window manager's title and a short
// message in one line; a longer message widens it further.
constexpr int kDialogMinWidth = 360;

void style_dialogs_once(GtkWidget* dialog) {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kDialogStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(dialog), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void on_response(GtkDialog* shown, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(shown));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const auto* owner = static_cast<const Owner*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return TRUE;
  // Shown without a loop of our own: the page waits until the dialog is answered.
  webkit_script_dialog_ref(dialog);
  GtkWidget* shown = gtk_message_dialog_new(owner->parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                            webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(shown), owner->app_name.c_str());
  gtk_widget_set_name(shown, kDialogName);
  style_dialogs_once(shown);
  gtk_widget_set_size_request(shown, kDialogMinWidth, -1);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) gtk_dialog_add_button(GTK_DIALOG(shown), "Отмена", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(shown), "ОК", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(shown), GTK_RESPONSE_OK);
  g_signal_connect(shown, "response", G_CALLBACK(on_response), dialog);
  gtk_widget_show(shown);
  return TRUE;
}

}  // namespace

void show_script_dialogs_as_app(WebKitWebView* view, GtkWindow* parent, const std::string& app_name) {
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog), new Owner{parent, app_name},
                        +[](gpointer data, GClosure*) { delete static_cast<Owner*>(data); }, GConnectFlags(0));
}

}  // namespace shell::linux_backend
