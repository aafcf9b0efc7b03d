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

struct WebViewSettings {
  std::filesystem::path user_data;  // the web view's profile folder
  bool devtools = false;            // developer tools and the default context menu
  std::string app_name;             // the title of the page's alerts
};

class WebView2Engine final : public WebEngine {
 public:
  // Loads WebView2Loader.dll from the executable's own folder (never from the search
  // path) and checks that a WebView2 runtime is installed; fails with the reason.
  static Result<std::unique_ptr<WebView2Engine>> load();
  ~WebView2Engine() override;

  // Creates the web view inside `parent`. `done` hears on the main thread once it is
  // ready (the host may then start) or has failed; a runtime that does not answer
  // within a minute counts as failed.
  void create(HWND parent, const WebViewSettings& settings, std::function<void(Result<>)> done);
  // Where the runtime's requests, messages and navigations go once created.
  void set_host(WebHost* host);
  void resize(RECT bounds);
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
