#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_server.h"
#include "core/app.h"
#include "core/page_bridge.h"
#include "web_engine.h"

namespace shell::windows {

// The page's origin: the asset scheme's host under plain http, so that it never
// changes between releases and neither does its local storage.
inline constexpr const char* kOrigin = "http://app.localhost";

// Answers a request path (still percent-encoded) from the asset table.
using AssetServer = std::function<Result<Asset>(std::string_view path)>;

// The Windows host of the page: what the engine brings in (requests for the app's
// origin, posted messages, navigations) is checked here, and the page bridge's
// answers go out through the engine. Main thread, except where said.
class WebHost final : public BridgeEngine {
 public:
  WebHost(AppHandle& app, WebEngine& engine, AssetServer assets, std::vector<std::string> page_scripts);

  // Puts the bridge and the page scripts into new documents and opens the page.
  void start(const std::string& page);
  // A request for kOrigin: the asset, or a 404 with the lookup's error.
  WebResponse on_request(std::string_view uri) const;
  // Taken only from the top frame of a document of kOrigin, and only as a string.
  void on_message(const WebMessage& message);
  // Whether the top frame may go to `uri`: only the app's own pages.
  static bool allows_navigation(std::string_view uri);
  // Window::eval: runs in the page in order with the answers.
  void run_script(const std::string& script);

  void send_answer(long long id, const std::string& envelope) override;
  void send_base64(long long id, const std::string& base64) override;
  bool shares_bytes() const override { return shared_buffers_.load(); }
  void share_bytes(long long id, ByteAnswer bytes, std::function<void(ByteAnswer)> refused,
                   std::function<void()> taken) override;

 private:
  WebEngine& engine_;
  AssetServer assets_;
  std::vector<std::string> page_scripts_;
  std::atomic<bool> shared_buffers_{false};
  PageBridge bridge_;  // last: goes first, so no answer reaches a half-gone host
};

// The bridge as the Windows page gets it: calls by chrome.webview.postMessage, answers
// and scripts by its "message" event, bytes by "sharedbufferreceived"; nothing of it
// runs outside the top frame of `origin`.
std::string windows_bridge_script(const std::string& origin);

}  // namespace shell::windows
