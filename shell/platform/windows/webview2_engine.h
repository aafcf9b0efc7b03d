#pragma once
// The WebView2 engine, the one file that knows the WebView2 SDK (webview2_engine.cpp).
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "web_engine.h"

namespace shell::windows {

class WebHost;

// Why the web view cannot serve the page, in the terms the user is told about.
enum class ViewFailure {
  runtime_missing,  // no usable runtime on this computer
  folder,           // its data folder cannot be written
  timeout,          // the runtime did not answer within a minute
  crashed,          // its processes kept failing
  other,
};
struct ViewError {
  ViewFailure kind = ViewFailure::other;
  std::string detail;  // for standard error
};

struct WebViewSettings {
  std::filesystem::path user_data;  // the web view's profile folder
  bool devtools = false;            // developer tools and the default context menu
  std::string app_name;             // the title of the page's alerts
};

class WebView2Engine final : public WebEngine {
 public:
  // Loads WebView2Loader.dll from the executable's own folder (never from the search
  // path) and checks that a WebView2 runtime is installed; fails with the reason (a
  // missing runtime, to the user).
  static Result<std::unique_ptr<WebView2Engine>> load();
  ~WebView2Engine() override;

  // Creates the web view inside `parent`. `ready` hears on the main thread each time a
  // view exists (the host may then start on it): once, and again whenever a failed
  // browser or page process made the engine build a new one. `failed` hears once when
  // no view can serve the page: it could not be made, its page's scripts could not be
  // added, the runtime did not answer within a minute, or its processes kept failing.
  void create(HWND parent, const WebViewSettings& settings, std::function<void()> ready,
              std::function<void(ViewError)> failed);
  // Where the runtime's requests, messages and navigations go once created.
  void set_host(WebHost* host);
  void resize(RECT bounds);
  // Keyboard focus into the page (the window was shown or activated).
  void focus();
  // Whether the page is on screen: not while the window is minimised.
  void set_visible(bool visible);
  // The window moved: the runtime's popups and child windows follow it.
  void parent_moved();
  void toggle_devtools();
  // Lets the runtime go, before the window does.
  void close();

  void add_document_script(const std::string& script) override;
  void navigate(const std::string& url) override;
  void post_json(const std::string& json) override;
  bool has_shared_buffers() const override;
  bool post_shared_buffer(const std::vector<std::uint8_t>& bytes, const std::string& meta) override;

  struct Impl;

 private:
  explicit WebView2Engine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell::windows
