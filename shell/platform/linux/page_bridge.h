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
  void attach(Window* window) { window_ = window; }
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  WebKitUserContentManager* content_manager() const { return manager_; }

  // Byte answers are fetched by the page from the asset scheme under this prefix.
  static constexpr std::string_view kBytesPrefix = "/.shell/bytes/";
  std::string store_bytes(std::vector<std::uint8_t> bytes);
  // Hands an answer envelope to the page's pending call (main thread).
  void answer(long long id, const std::string& envelope);
  std::optional<std::vector<std::uint8_t>> take_bytes(std::string_view id);

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  AppHandle& app_;
  Window* window_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  std::string token_;
  std::unordered_map<std::string, std::vector<std::uint8_t>> bytes_;
};

std::string random_hex(std::size_t bytes);

}  // namespace shell::linux_backend
