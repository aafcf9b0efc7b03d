#include "web_host.h"

#include "core/bridge_script.h"
#include "core/json.h"

namespace shell::windows {
namespace {

// Whether uri is a URL of `origin` itself: the origin followed by "/" or the end.
bool of_origin(std::string_view uri, std::string_view origin) {
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

// The path of a URL of kOrigin as requested, still percent-encoded.
std::string request_path(std::string_view uri) {
  uri.remove_prefix(std::string_view(kOrigin).size());
  if (auto q = uri.find_first_of("?#"); q != std::string_view::npos) uri = uri.substr(0, q);
  return std::string(uri);
}

// Script for the top frame of the app's own documents only: document scripts run in
// every frame of every origin.
std::string top_frame_only(const std::string& script, const std::string& origin) {
  return "if (window === window.top && location.origin === " + json(origin).dump() + ") {\n" + script + "\n}";
}

}  // namespace

std::string windows_bridge_script(const std::string& origin) {
  const std::string post = "((webview) => webview.postMessage.bind(webview))(window.chrome.webview)";
  // Answers and scripts come as one ordered stream of messages; only the shell can post
  // them, so running a script from one is what ExecuteScript would do.
  const std::string receive = R"JS(
  const webview = window.chrome.webview;
  const run = eval;
  webview.addEventListener('message', (e) => {
    const m = e.data;
    if (m && typeof m.answer === 'number') shell.answer(m.answer, m.r);
    else if (m && typeof m.run === 'string') run(m.run);
  });
  webview.addEventListener('sharedbufferreceived', (e) => {
    const m = e.additionalData;
    if (!m || typeof m.answer !== 'number') return;
    // The page keeps a copy of its own and gives the shared memory back at once, not
    // whenever the collector gets to it.
    const shared = e.getBuffer();
    const copy = shared.slice(0);
    webview.releaseBuffer(shared);
    shell.answer(m.answer, { buf: copy });
  });)JS";
  return top_frame_only("if (window.chrome && window.chrome.webview) " + bridge_script("windows", post, receive),
                        origin);
}

WebHost::WebHost(AppHandle& app, WebEngine& engine, AssetServer assets, std::vector<std::string> page_scripts)
    : engine_(engine), assets_(std::move(assets)), page_scripts_(std::move(page_scripts)), bridge_(app, *this) {}

void WebHost::start(const std::string& page) {
  shared_buffers_ = engine_.has_shared_buffers();
  engine_.add_document_script(windows_bridge_script(kOrigin));
  engine_.add_document_script(top_frame_only(drag_region_script() + outside_stylesheet_deadline_script(), kOrigin));
  for (const auto& s : page_scripts_)
    if (!s.empty()) engine_.add_document_script(top_frame_only(s, kOrigin));
  engine_.navigate(std::string(kOrigin) + "/" + page);
}

WebResponse WebHost::on_request(std::string_view uri) const {
  WebResponse out;
  auto asset = of_origin(uri, kOrigin) && assets_ ? assets_(request_path(uri))
                                                   : Result<Asset>(fail("asset not found: " + std::string(uri)));
  if (!asset) {
    out.status = 404;
    out.reason = "Not Found";
    out.content_type = "text/plain; charset=utf-8";
    out.body.assign(asset.error().begin(), asset.error().end());
    return out;
  }
  out.content_type = asset->mime;
  out.body = std::move(asset->bytes);
  return out;
}

void WebHost::on_message(const WebMessage& message) {
  // Frames of other origins, child frames and anything but a call's text never reach
  // the bridge; there is nobody to answer them.
  if (!message.top_frame || !message.text || !of_origin(message.source, kOrigin)) return;
  bridge_.take_call(*message.text);
}

bool WebHost::allows_navigation(std::string_view uri) { return of_origin(uri, kOrigin); }

void WebHost::run_script(const std::string& script) { engine_.post_json(json{{"run", script}}.dump()); }

// The envelope goes in as JSON, not as script text, so a large answer is never run
// through the script parser.
void WebHost::send_answer(long long id, const std::string& envelope) {
  engine_.post_json("{\"answer\":" + std::to_string(id) + ",\"r\":" + envelope + "}");
}

void WebHost::send_base64(long long id, const std::string& base64) {
  engine_.post_json("{\"answer\":" + std::to_string(id) + ",\"r\":{\"b64\":\"" + base64 + "\"}}");
}

void WebHost::share_bytes(long long id, ByteAnswer bytes, std::function<void(ByteAnswer)> refused,
                          std::function<void()> taken) {
  if (bytes.fd >= 0 || !engine_.post_shared_buffer(bytes.bytes, "{\"answer\":" + std::to_string(id) + "}"))
    return refused(std::move(bytes));
  taken();
}

}  // namespace shell::windows
