#pragma once
#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "context.h"
#include "invoke.h"
#include "plugin.h"
#include "result.h"

#include "window.h"

namespace shell {

// The application as commands and plugins see it. Lives for the whole process.
class AppHandle {
 public:
  explicit AppHandle(Context context) : context_(std::move(context)) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  const Context& context() const { return context_; }
  const Config& config() const { return context_.config; }

  // Managed state by type, registered on the builder.
  template <class T>
  T* state() {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::any_cast<std::shared_ptr<T>>(it->second).get();
  }

  template <class T>
  T* plugin() {
    for (auto& p : plugins_)
      if (auto* t = dynamic_cast<T*>(p.get())) return t;
    return nullptr;
  }

  // $XDG_DATA_HOME (or ~/.local/share) joined with the identifier.
  Result<std::filesystem::path> app_data_dir() const;

  // Delivers an event to every page listener of that name (main thread).
  // Without a page (before the window exists) it is dropped.
  void emit(const std::string& event, const json& payload);
  // Set by the shell's event group: how an event reaches the page.
  std::function<void(const std::string&, const json&)> event_sink;

  Window* main_window() { return window_.get(); }

  // Ends the event loop; the process exits with code.
  void exit(int code);
  int exit_code() const { return exit_code_; }

  template <class T>
  void manage(std::shared_ptr<T> value) { states_[std::type_index(typeid(T))] = std::move(value); }

  std::vector<std::unique_ptr<Plugin>>& plugins() { return plugins_; }
  InvokeHandler& invoke_handler() { return invoke_handler_; }
  void set_window(std::unique_ptr<Window> w) { window_ = std::move(w); }
  // Quits the main loop (set by the backend).
  std::function<void()> quit;

 private:
  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::unordered_map<std::type_index, std::any> states_;
  InvokeHandler invoke_handler_;
  std::unique_ptr<Window> window_;
  int exit_code_ = 0;
  bool exiting_ = false;
};

}  // namespace shell
