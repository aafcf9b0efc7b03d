#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/app.h"
#include "core/window.h"

namespace shell::linux_backend {

// The main window: an undecorated GtkWindow holding one WebKitWebView.
class WebWindow final : public Window {
 public:
  WebWindow(WebKitWebContext* context, WebKitUserContentManager* content, const WindowConfig& config,
            const Icon& icon, bool automation);
  ~WebWindow() override;

  GtkWindow* gtk() const { return window_; }
  WebKitWebView* view() const { return view_; }
  void load(const std::string& uri);

  std::string label() const override { return label_; }
  void eval(const std::string& script) override;
  void minimize() override;
  void toggle_maximize() override;
  void unmaximize() override;
  void close() override;
  void set_fullscreen(bool on) override;
  void start_dragging() override;
  void toggle_devtools() override;
  std::string title() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_focused() const override;
  bool is_visible() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  double scale_factor() const override;
  Position inner_position() const override;
  Position outer_position() const override;
  Size inner_size() const override;
  Size outer_size() const override;
  Position cursor_position() const override;
  std::optional<Monitor> current_monitor() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::vector<Monitor> available_monitors() const override;
  std::string theme() const override;

 private:
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);

  std::string label_;
  bool devtools_ = false;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool fullscreen_ = false;
  bool decorated_ = true;  // as configured; a shadow-only client-side frame does not count
  GdkWindowState state_ = GdkWindowState(0);
  // The last press on the page, which a move drag starts from.
  guint press_button_ = 0;
  gint press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;
};

}  // namespace shell::linux_backend
