#pragma once
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct Size { int width = 0, height = 0; };
struct Position { int x = 0, y = 0; };

struct Monitor {
  std::string name;
  Position position;
  Size size;
  double scale_factor = 1.0;
};

// The one native window with its web view. The platform backend implements it;
// every call happens on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;

  // Runs script in the page's main frame (no result).
  virtual void eval(const std::string& script) = 0;

  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void close() = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void start_dragging() = 0;
  virtual void toggle_devtools() = 0;

  virtual std::string title() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual double scale_factor() const = 0;
  virtual Position inner_position() const = 0;
  virtual Position outer_position() const = 0;
  virtual Size inner_size() const = 0;   // physical pixels
  virtual Size outer_size() const = 0;   // physical pixels
  virtual Position cursor_position() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual std::string theme() const = 0;  // "light" or "dark"
};

}  // namespace shell
