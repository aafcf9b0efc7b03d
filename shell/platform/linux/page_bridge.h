#pragma once
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app.h"

namespace shell::linux_backend {

// Page -> native calls: a script message handler with replies on the view's content
// manager. Only the top frame of the app's own origin gets the bridge script and its
// token; a message without the token is refused.
class PageBridge {
 public:
  PageBridge(AppHandle& app, const std::string& origin, std::vector<std::string> page_scripts);
  void attach(WebKitWebView* view) { view_ = view; }
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  WebKitUserContentManager* content_manager() const { return manager_; }

  // Hands an answer envelope to the page's pending call (main thread).
  void answer(long long id, const std::string& envelope);
  void answer_bytes(long long id, const char* base64);

 private:
  void call_page(long long id, const char* name, const char* text, const char* body);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  AppHandle& app_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  std::string token_;
};

std::string random_hex(std::size_t bytes);

}  // namespace shell::linux_backend
