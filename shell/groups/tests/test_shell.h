#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/window.h"

namespace shell::test {

// What a call was answered with: ok (a JSON text) or the refusal text.
struct Answer {
  bool ok = false;
  std::string text;
  bool operator==(const Answer&) const = default;
};
inline Answer ok(const json& v) { return {true, v.dump()}; }
inline Answer err(std::string text) { return {false, std::move(text)}; }
void PrintTo(const Answer& a, std::ostream* os);

// A window that records what was asked of it.
class FakeWindow final : public Window {
 public:
  std::vector<std::string> actions, scripts;
  bool maximized = false, fullscreen = false;

  std::string label() const override { return "main"; }
  void eval(const std::string& script) override { scripts.push_back(script); }
  void minimize() override { actions.push_back("minimize"); }
  void toggle_maximize() override { actions.push_back("toggle_maximize"), maximized = !maximized; }
  void unmaximize() override { actions.push_back("unmaximize"), maximized = false; }
  void close() override { actions.push_back("close"); }
  void set_fullscreen(bool on) override { actions.push_back(on ? "fullscreen" : "windowed"), fullscreen = on; }
  void start_dragging() override { actions.push_back("start_dragging"); }
  void toggle_devtools() override { actions.push_back("toggle_devtools"); }
  std::string title() const override { return "t"; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return false; }
  bool is_fullscreen() const override { return fullscreen; }
  bool is_focused() const override { return true; }
  bool is_visible() const override { return true; }
  bool is_decorated() const override { return false; }
  bool is_resizable() const override { return true; }
  double scale_factor() const override { return 1; }
  Position inner_position() const override { return {}; }
  Position outer_position() const override { return {}; }
  Size inner_size() const override { return {1024, 650}; }
  Size outer_size() const override { return {1024, 650}; }
  Position cursor_position() const override { return {}; }
  std::optional<Monitor> current_monitor() const override { return std::nullopt; }
  std::optional<Monitor> primary_monitor() const override { return std::nullopt; }
  std::vector<Monitor> available_monitors() const override { return {}; }
  std::string theme() const override { return "light"; }
};

// The application as start-up assembles it, from the generated context, with the
// given plugins after the core groups and the application's own command handler.
std::unique_ptr<AppHandle> make_app(std::vector<std::unique_ptr<Plugin>> plugins = {}, bool own_commands = true);

// One page call from window `main` of the local pages, through the dispatcher.
Answer call(AppHandle& app, const std::string& cmd, const json& args = json::object(), bool bytes = false);

}  // namespace shell::test
