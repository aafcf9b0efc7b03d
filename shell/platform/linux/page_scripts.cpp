#include "page_scripts.h"

#include <string_view>

#include "bytes_handover.h"

namespace shell::linux_backend {

std::string bridge_script(const std::string& os_type) {
  std::string s = R"JS((() => {
  // Taken now, before any page script could replace them.
  const post = EventTarget.prototype.dispatchEvent.bind(document);
  const Call = CustomEvent;
  const callbacks = new Map();
  const pending = new Map();
  let nextId = 1;
  let nextCall = 1;
  const fromBase64 = Uint8Array.fromBase64
    ? (s) => Uint8Array.fromBase64(s)
    : (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
  const settle = (call, r) => {
    if ('err' in r) return call.reject(r.err);
    if ('buf' in r) return call.resolve(new Uint8Array(r.buf));
    if ('b64' in r) return call.resolve(fromBase64(r.b64));
    call.resolve(r.ok);
  };
  const shell = {
    osType: "@OS@",
    invoke(cmd, args = {}) {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      const id = nextCall++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        post(new Call("@EVENT@", { detail: JSON.stringify({ id, cmd, args: bytes ? null : args, bytes }) }));
      });
    },
    answer(id, r) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      settle(call, r);
    },
    transformCallback(fn, once = false) {
      const id = nextId++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) { callbacks.delete(id); },
    deliver(id, payload) {
      const c = callbacks.get(id);
      if (!c) return;
      if (c.once) callbacks.delete(id);
      c.fn(payload);
    },
  };
  Object.defineProperty(window, '__MORVALE_SHELL__', { value: Object.freeze(shell) });
})();)JS";
  s.replace(s.find("@EVENT@"), 7, kCallEvent);
  s.replace(s.find("@OS@"), 4, os_type);
  return s;
}

std::string bridge_relay_script(const std::string& key) {
  std::string s = R"JS((() => {
  const handler = window.webkit.messageHandlers.morvale;
  const post = (text) => handler.postMessage(text);
  const encoder = new TextEncoder();
  // A large call's roads, tried in turn until the shell takes it: the shell's module in
  // the web process hands it over as a file, then a POST, then the message itself.
  // Each road answers done(taken), or returns false when it is not there.
  const roads = [
    (text, done) => typeof globalThis["@HANDOVER@"] === 'function' &&
      globalThis["@HANDOVER@"](encoder.encode(text), done),
    (text, done) => {
      fetch("@PATH@", { method: 'POST', body: text, cache: 'no-store', headers: { "@HEADER@": "@KEY@" } })
        .then((r) => done(r.ok), () => done(false));
      return true;
    },
  ];
  const send = (text, i, done) => {
    if (i === roads.length) return post(text), done();
    if (!roads[i](text, (taken) => (taken ? done() : send(text, i + 1, done)))) send(text, i + 1, done);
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

std::string drag_region_script() {
  return R"JS((() => {
  const attr = 'data-shell-drag-region';
  const call = (cmd) => window.__MORVALE_SHELL__.invoke(cmd, {}).catch(() => {});
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(attr)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    call(e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
  });
})();)JS";
}

}  // namespace shell::linux_backend
