#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "core/context.h"
#include "core/window.h"

namespace shell::windows {

// The main window: a Win32 window without a caption or visible frame, keeping the
// system's shadow and resize borders, that the web view fills.
class Win32Window final : public Window {
 public:
  struct Hooks {
    std::function<void(RECT)> resized;             // the area the web view fills (page_bounds)
    std::function<void(const std::string&)> eval;  // runs script in the page
    std::function<void()> toggle_devtools;
    std::function<void()> focused;            // the window took the keyboard focus
    std::function<void(bool)> shown;          // false while minimised
    std::function<void()> moved;
    std::function<void()> closing;            // just before the window is destroyed
  };
  Win32Window(const WindowConfig& config, Hooks hooks);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND hwnd() const { return hwnd_; }
  void show();
  // The part of the client area the page fills: all of it, but for the band at the top
  // that resizes the window while it is neither maximised nor full screen.
  RECT page_bounds() const;
  // Destroys the window, telling `closing` first.
  void destroy();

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
  bool is_decorated() const override { return decorated_; }
  bool is_resizable() const override { return resizable_; }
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
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  // What the window adds around its client area at `dpi`, side by side.
  RECT frame_insets(UINT dpi) const;
  bool has_top_band() const;

  std::string label_;
  Hooks hooks_;
  HWND hwnd_ = nullptr;
  SIZE min_size_{};  // device-independent pixels
  bool decorated_ = false, resizable_ = true, maximized_at_start_ = false;
  bool fullscreen_ = false;
  WINDOWPLACEMENT before_fullscreen_{};
  LONG_PTR style_before_fullscreen_ = 0;
};

}  // namespace shell::windows
