#pragma once
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app.h"
#include "core/call_message.h"

namespace shell::linux_backend {

// Page -> native calls: a script message handler with replies on the view's content
// manager. Only the top frame of the app's own origin gets the bridge script, and the
// handler is reachable only from there.
class PageBridge {
 public:
  PageBridge(AppHandle& app, const std::string& origin, std::vector<std::string> page_scripts);
  void attach(WebKitWebView* view);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  WebKitUserContentManager* content_manager() const { return manager_; }

  // Hands an answer envelope to the page's pending call (main thread).
  void answer(long long id, const std::string& envelope);
  void answer_bytes(long long id, const char* base64);
  // Hands a sealed memfd of `size` bytes to the page (main thread); takes the fd.
  void answer_shared(long long id, int fd, std::size_t size);
  // A large call's text posted by the relay to the app's scheme; false when the request
  // is not for the call road (main thread).
  bool take_posted_call(WebKitURISchemeRequest* request);
  // Test builds: large calls are refused on the roads named, so the relay's next road
  // is what runs.
  static constexpr unsigned kRefuseHandOver = 1, kRefusePost = 2;
  void refuse_large_calls(unsigned roads) { refuse_large_ = roads; }
  // Whether the web process has said it maps such hand-overs; any thread.
  bool shared_bytes_ready() const { return shared_ready_.load(); }

 private:
  void call_page(long long id, const char* name, const char* text, const char* body);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  void dispatch_call(ParsedCall parsed);
  // Runs parse on a pool thread and dispatches its call on the main thread, after every
  // call that came before it; calls after it follow it there until then.
  void parse_off_main(std::function<ParsedCall()> parse);
  static gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  void take_handed_over_call(WebKitUserMessage* message);

  AppHandle& app_;
  const std::string key_;  // the relay's, for posted calls
  unsigned refuse_large_ = 0;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  std::atomic<bool> shared_ready_{false};
  // Calls at least this long are parsed off the main thread.
  static constexpr std::size_t kParseOnMainLimit = 64 * 1024;
  unsigned calls_away_ = 0;  // calls being parsed off the main thread (main thread only)
};

}  // namespace shell::linux_backend
