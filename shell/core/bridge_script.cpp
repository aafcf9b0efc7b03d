#include "bridge_script.h"

namespace shell {

std::string bridge_script(const std::string& os_type, const std::string& post, const std::string& receive) {
  std::string s = R"JS((() => {
  // Taken now, before any page script could replace what it uses.
  const post = @POST@;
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
  // Channel records come as answers to ids below zero: a record as it is, or the
  // record's type and the bytes of its data, which may come before or after it.
  const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
  const early = new Map();
  const channel = (id, r) => {
    if ('record' in r) return shell.deliver(r.to, r.record);
    if (!('to' in r)) return void early.set(id, r);
    const frame = {
      resolve: (bytes) => shell.deliver(r.to, { type: r.type, data: r.text ? utf8.decode(bytes) : Array.from(bytes) }),
      reject() {},
    };
    const got = early.get(id);
    if (!got) return void pending.set(id, frame);
    early.delete(id);
    settle(frame, got);
  };
  const shell = {
    osType: "@OS@",
    invoke(cmd, args = {}) {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      const id = nextCall++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        post(JSON.stringify({ id, cmd, args: bytes ? null : args, bytes }));
      });
    },
    answer(id, r) {
      const call = pending.get(id);
      if (call) {
        pending.delete(id);
        return settle(call, r);
      }
      if (id < 0 && r) channel(id, r);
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
@RECEIVE@
})();)JS";
  s.replace(s.find("@POST@"), 6, post);
  s.replace(s.find("@OS@"), 4, os_type);
  s.replace(s.find("@RECEIVE@"), 9, receive);
  return s;
}

// The system's move takes the pointer away from the page, and with it the second press
// of a double click: the move starts only once the pointer has gone a few pixels with
// the button held, so a click stays a click.
std::string drag_region_script() {
  return R"JS((() => {
  const attr = 'data-shell-drag-region';
  const threshold = 4;
  const call = (cmd) => window.__MORVALE_SHELL__.invoke(cmd, {}).catch(() => {});
  let pressed = null;
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(attr)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    pressed = e.detail === 2 ? null : { x: e.screenX, y: e.screenY };
    if (e.detail === 2) call('plugin:window|internal_toggle_maximize');
  });
  document.addEventListener('mousemove', (e) => {
    if (!pressed) return;
    if ((e.buttons & 1) === 0) return void (pressed = null);
    if (Math.abs(e.screenX - pressed.x) < threshold && Math.abs(e.screenY - pressed.y) < threshold) return;
    pressed = null;
    call('plugin:window|start_dragging');
  }, true);
  document.addEventListener('mouseup', (e) => {
    if (e.button === 0) pressed = null;
  }, true);
})();)JS";
}

// A stylesheet from another host holds the first paint and the page's script until it
// has loaded, so a host that takes the connection and never answers would leave the
// window blank for ever. Past the deadline the link goes, which frees the page, and
// comes back once the page has loaded as a copy that holds nothing up and applies if it
// ever arrives.
std::string outside_stylesheet_deadline_script() {
  return R"JS((() => {
  const deadline = 3000;
  const watch = (link) => {
    let settled = false;
    const settle = () => (settled = true);
    link.addEventListener('load', settle, { once: true });
    link.addEventListener('error', settle, { once: true });
    setTimeout(() => {
      if (settled || link.sheet || !link.isConnected) return;
      const copy = link.cloneNode();
      const media = link.media || 'all';
      link.remove();
      const again = () => {
        copy.media = 'print';
        copy.addEventListener('load', () => (copy.media = media), { once: true });
        document.head.append(copy);
      };
      if (document.readyState === 'complete') again();
      else window.addEventListener('load', again, { once: true });
    }, deadline);
  };
  const outside = (node) => node instanceof HTMLLinkElement && node.relList.contains('stylesheet') &&
    node.media !== 'print' && new URL(node.href, location.href).origin !== location.origin;
  const observer = new MutationObserver((records) => {
    for (const r of records) for (const node of r.addedNodes) if (outside(node)) watch(node);
  });
  observer.observe(document, { childList: true, subtree: true });
  document.addEventListener('DOMContentLoaded', () => observer.disconnect(), { once: true });
})();)JS";
}

}  // namespace shell
