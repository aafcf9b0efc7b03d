#include "page_scripts.h"

#include <string_view>

#include "bytes_handover.h"
#include "core/bridge_script.h"

namespace shell::linux_backend {

std::string bridge_script(const std::string& os_type) {
  // Calls go to the relay in the bridge's world as a DOM event carrying their text.
  std::string post = R"JS(((send, Call) => (text) => send(new Call("@EVENT@", { detail: text })))(
    EventTarget.prototype.dispatchEvent.bind(document), CustomEvent))JS";
  post.replace(post.find("@EVENT@"), 7, kCallEvent);
  return shell::bridge_script(os_type, post);
}

std::string bridge_relay_script(const std::string& key) {
  std::string s = R"JS((() => {
  const handler = window.webkit.messageHandlers.morvale;
  const post = (text) => handler.postMessage(text);
  const encoder = new TextEncoder();
  // A large call's routes, tried in turn until the shell takes it: the shell's module in
  // the web process hands it over as a file, then a POST, then the message itself.
  // Each route answers done(taken), or returns false when it is not there.
  const routes = [
    (text, done) => typeof globalThis["@HANDOVER@"] === 'function' &&
      globalThis["@HANDOVER@"](encoder.encode(text), done),
    (text, done) => {
      fetch("@PATH@", { method: 'POST', body: text, cache: 'no-store', headers: { "@HEADER@": "@KEY@" } })
        .then((r) => done(r.ok), () => done(false));
      return true;
    },
  ];
  const send = (text, i, done) => {
    if (i === routes.length) return post(text), done();
    if (!routes[i](text, (taken) => (taken ? done() : send(text, i + 1, done)))) send(text, i + 1, done);
  };
  // Calls made while a large one is on its way follow it, in order, once the shell
  // has taken it.
  let waiting = null;
  const relay = (text) => {
    if (waiting) return void waiting.push(text);
    if (text.length < @LIMIT@) return post(text);
    waiting = [];
    send(text, 0, () => {
      const next = waiting;
      waiting = null;
      next.forEach(relay);
    });
  };
  document.addEventListener("@EVENT@", (e) => {
    if (typeof e.detail === 'string') relay(e.detail);
  });
})();)JS";
  auto put = [&s](std::string_view name, const std::string& value) {
    for (auto at = s.find(name); at != std::string::npos; at = s.find(name, at + value.size()))
      s.replace(at, name.size(), value);
  };
  put("@HANDOVER@", kHandOverFunction);
  put("@LIMIT@", std::to_string(kPostedCallLength));
  put("@PATH@", kCallPath);
  put("@HEADER@", kCallKeyHeader);
  put("@KEY@", key);
  put("@EVENT@", kCallEvent);
  return s;
}

}  // namespace shell::linux_backend
