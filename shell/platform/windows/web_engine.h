#pragma once
// What the Windows host (web_host.h) needs of a web view. The WebView2 adapter
// (webview2_engine.cpp) is the one real engine; the tests drive the host through a
// double of this interface. Every call happens on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell::windows {

struct WebResponse {
  int status = 200;
  std::string reason = "OK";
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// A message the page posted with chrome.webview.postMessage, as the engine saw it.
struct WebMessage {
  std::string source;               // the posting document's URL
  bool top_frame = true;            // posted by the top frame's document
  std::optional<std::string> text;  // the message, when it was a string
};

class WebEngine {
 public:
  virtual ~WebEngine() = default;
  // Script run in every new document before its own scripts.
  virtual void add_document_script(const std::string& script) = 0;
  virtual void navigate(const std::string& url) = 0;
  // A JSON value to the top document's chrome.webview "message" listeners.
  virtual void post_json(const std::string& json) = 0;
  // Whether bytes can reach the page in shared memory (the runtime is new enough).
  virtual bool has_shared_buffers() const = 0;
  // Bytes to the top document's "sharedbufferreceived" listeners, with `meta` (JSON)
  // as the event's additional data; false when they could not go.
  virtual bool post_shared_buffer(const std::vector<std::uint8_t>& bytes, const std::string& meta) = 0;
};

}  // namespace shell::windows
