#include "args.h"
#include "core/app.h"
#include "groups.h"

namespace shell::groups {
namespace {

json to_json(Size s) { return {{"width", s.width}, {"height", s.height}}; }
json to_json(Position p) { return {{"x", p.x}, {"y", p.y}}; }
json to_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"size", to_json(m->size)},
          {"position", to_json(m->position)},
          {"scaleFactor", m->scale_factor}};
}

// The window commands granted to the page: read-only queries and a few actions.
class WindowGroup final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }

  bool handle(AppHandle& app, std::string_view c, Invoke& call) override {
    Window* w = app.main_window();
    if (!w) return call.resolver.reject("window not found"), true;
    const auto& cfg = app.config().window;
    auto done = [&] { call.resolver.resolve(nullptr); };
    auto give = [&](const json& v) { call.resolver.resolve(v); };

    if (c == "minimize") return w->minimize(), done(), true;
    if (c == "toggle_maximize" || c == "internal_toggle_maximize") {
      if (cfg.resizable && cfg.maximizable) w->toggle_maximize();
      return done(), true;
    }
    if (c == "unmaximize") return w->unmaximize(), done(), true;
    if (c == "close") return done(), w->close(), true;
    if (c == "start_dragging") return w->start_dragging(), done(), true;
    if (c == "set_fullscreen") {
      auto on = arg<bool>(call, "value", "a boolean");
      if (!on) return call.resolver.reject(on.error()), true;
      return w->set_fullscreen(*on), done(), true;
    }
    if (c == "title") return give(w->title()), true;
    if (c == "is_maximized") return give(w->is_maximized()), true;
    if (c == "is_minimized") return give(w->is_minimized()), true;
    if (c == "is_fullscreen") return give(w->is_fullscreen()), true;
    if (c == "is_focused") return give(w->is_focused()), true;
    if (c == "is_visible") return give(w->is_visible()), true;
    if (c == "is_decorated") return give(w->is_decorated()), true;
    if (c == "is_resizable") return give(w->is_resizable()), true;
    if (c == "is_enabled") return give(true), true;
    if (c == "is_maximizable") return give(cfg.maximizable), true;
    if (c == "is_minimizable") return give(cfg.minimizable), true;
    if (c == "is_closable") return give(cfg.closable), true;
    if (c == "scale_factor") return give(w->scale_factor()), true;
    if (c == "inner_position") return give(to_json(w->inner_position())), true;
    if (c == "outer_position") return give(to_json(w->outer_position())), true;
    if (c == "inner_size") return give(to_json(w->inner_size())), true;
    if (c == "outer_size") return give(to_json(w->outer_size())), true;
    if (c == "cursor_position") return give(to_json(w->cursor_position())), true;
    if (c == "theme") return give(w->theme()), true;
    if (c == "current_monitor") return give(to_json(w->current_monitor())), true;
    if (c == "primary_monitor") return give(to_json(w->primary_monitor())), true;
    if (c == "monitor_from_point") return give(to_json(w->current_monitor())), true;
    if (c == "available_monitors") {
      json list = json::array();
      for (auto& m : w->available_monitors()) list.push_back(to_json(std::optional<Monitor>(m)));
      return give(list), true;
    }
    if (c == "get_all_windows") return give(json::array({w->label()})), true;
    return false;
  }
};

class WebviewGroup final : public Plugin {
 public:
  std::string_view name() const override { return "webview"; }
  bool handle(AppHandle& app, std::string_view c, Invoke& call) override {
    Window* w = app.main_window();
    if (!w) return call.resolver.reject("webview not found"), true;
    if (c == "get_all_webviews")
      return call.resolver.resolve(json::array({{{"label", w->label()}, {"windowLabel", w->label()}}})), true;
    if (c == "internal_toggle_devtools") return w->toggle_devtools(), call.resolver.resolve(nullptr), true;
    if (c == "webview_position") return call.resolver.resolve(to_json(Position{0, 0})), true;
    if (c == "webview_size") return call.resolver.resolve(to_json(w->inner_size())), true;
    return false;
  }
};

// Groups whose commands are granted but have nothing behind them on this desktop.
class UnsupportedGroup final : public Plugin {
 public:
  explicit UnsupportedGroup(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(AppHandle&, std::string_view c, Invoke& call) override {
    call.resolver.reject("`" + name_ + "." + std::string(c) + "` is not supported on this platform");
    return true;
  }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> window_group() { return std::make_unique<WindowGroup>(); }
std::unique_ptr<Plugin> webview_group() { return std::make_unique<WebviewGroup>(); }
std::vector<std::unique_ptr<Plugin>> unsupported_groups() {
  std::vector<std::unique_ptr<Plugin>> out;
  for (const char* n : {"image", "menu", "tray", "resources"}) out.push_back(std::make_unique<UnsupportedGroup>(n));
  return out;
}

}  // namespace shell::groups
