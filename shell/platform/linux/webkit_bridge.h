#pragma once
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/page_bridge.h"

namespace shell::linux_backend {

// The page bridge over WebKitGTK (the protocol itself is core/page_bridge.h). Calls
// come through a script message handler on the view's content manager, in a script
// world that only the top frame of the app's own origin has, and large ones by a
// sealed file from the shell's web-process module or a POST to the app's scheme.
// Answers go in as arguments of a function call; bytes go to the web process as a
// descriptor.
class WebKitBridge final : public BridgeEngine {
 public:
  WebKitBridge(AppHandle& app, const std::string& origin, std::vector<std::string> page_scripts);
  void attach(WebKitWebView* view);
  ~WebKitBridge() override;
  WebKitBridge(const WebKitBridge&) = delete;
  WebKitBridge& operator=(const WebKitBridge&) = delete;

  WebKitUserContentManager* content_manager() const { return manager_; }

  // A large call's text posted by the relay to the app's scheme; false when the request
  // is not for the call route (main thread).
  bool take_posted_call(WebKitURISchemeRequest* request);
  // Test builds: large calls are refused on the routes named, so the relay's next route
  // is what runs.
  static constexpr unsigned kRefuseHandOver = 1, kRefusePost = 2;
  void refuse_large_calls(unsigned routes) { refuse_large_ = routes; }

  void send_answer(long long id, const std::string& envelope) override;
  void send_base64(long long id, const std::string& base64) override;
  // Whether the web process has said it maps such hand-overs; any thread.
  bool shares_bytes() const override { return shared_ready_.load(); }
  bool shares_files() const override { return true; }
  ByteAnswer seal(ByteAnswer bytes) override;
  void share_bytes(long long id, ByteAnswer bytes, std::function<void(ByteAnswer)> refused,
                   std::function<void()> taken) override;

 private:
  void call_page(long long id, const char* name, const char* text, const char* body);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  void take_handed_over_call(WebKitUserMessage* message);

  const std::string key_;  // the relay's, for posted calls
  unsigned refuse_large_ = 0;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  std::atomic<bool> shared_ready_{false};
  PageBridge bridge_;  // last: goes first, so no answer reaches a half-gone adapter
};

}  // namespace shell::linux_backend
