// The built front end against the fake service: the page's requests to the profile's
// hosts are carried to the service's own (free) ports, and the shell stand-in opens the
// events socket from Node, so the upgrade carries the headers the page asked for as the
// shell's client does.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

import { fontRoute, tokenStorage } from './harness.mjs';

const profile = JSON.parse(readFileSync(fileURLToPath(new URL('../../config/settings.json', import.meta.url)), 'utf8')).local;
const origin = (u) => new URL(u.includes('://') ? u : `http://${u}`).origin;

// Profile origin → fake host name.
const HOSTS = {
  [origin(profile.apiHosts.main)]: 'main',
  [origin(profile.apiHosts.reserve)]: 'reserve',
  [origin(profile.apiHosts.mirror)]: 'mirror',
  [origin(profile.mediaHost)]: 'media',
  [origin(profile.imageProxy)]: 'imageProxy',
};

/** The service's address for a profile address, or undefined for other hosts. */
export function toService(svc, address) {
  const u = new URL(address);
  const isSocket = u.protocol.startsWith('ws');
  const name = HOSTS[`${isSocket ? u.protocol.replace('ws', 'http') : u.protocol}//${u.host}`];
  if (!name) return undefined;
  const target = new URL(svc.urls[name]);
  if (isSocket) target.protocol = target.protocol.replace('http', 'ws');
  return target.origin + u.pathname + u.search;
}

// Runs in the page before the app's script.
function shellStandIn({ files, storage, osType }) {
  for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  const calls = [];
  const callbacks = new Map();
  const listeners = [];
  let next = 1;
  const answers = {
    read_json: ({ filename }) => (filename in files ? files[filename] : Promise.reject('Файл не найден')),
    write_json: ({ filename, data }) => void (files[filename] = data),
    'plugin:app|version': () => '1.0.0',
    'plugin:event|listen': ({ event, handler }) => (listeners.push({ event, handler }), next++),
    'plugin:event|unlisten': () => null,
    'plugin:opener|open_path': () => null,
    'plugin:websocket|connect': ({ url, onMessage, config }) => window.__wsConnect({ url, onMessage, headers: config?.headers ?? {} }),
    'plugin:websocket|send': ({ id, message }) => window.__wsSend({ id, message }),
  };
  window.__shellCalls = calls;
  window.__shellFiles = files;
  window.__deliver = (id, payload) => callbacks.get(id)?.(payload);
  window.__emitShellEvent = (event, payload) => {
    for (const l of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id: 0, payload });
  };
  window.__MORVALE_SHELL__ = {
    osType,
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (answer) return Promise.resolve().then(() => answer(args));
      return cmd.startsWith('plugin:window|') ? Promise.resolve(null) : Promise.reject(`Command ${cmd} not found`);
    },
    transformCallback(fn) {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
}

// The shell's socket client, in Node: frames as {type, data}; a broken connection as a
// plain text holding "error"; a refused upgrade as a failed connect.
function socketRelay(svc, context) {
  const sockets = new Map();
  // Every client made, open or still opening: the service may count a connection before
  // its client has seen the upgrade answer, so closing only the open ones can leave one.
  const made = new Set();
  let closing = false;
  let next = 1;
  const deliver = (page, callback, message) =>
    page.evaluate(([id, m]) => window.__deliver(id, m), [callback, message]).catch(() => {});

  const connect = ({ page }, { url, onMessage, headers }) =>
    new Promise((resolve, reject) => {
      if (closing) return reject('IO error: the page is closing');
      const target = toService(svc, url);
      if (!target) return reject(`URL error: ${url} is not a service host`);
      const ws = new WebSocket(target, { headers });
      made.add(ws);
      ws.once('close', () => made.delete(ws));
      let open = false;
      ws.on('unexpected-response', (_req, res) => reject(`HTTP error: ${res.statusCode}`));
      ws.on('error', (e) => (open ? deliver(page, onMessage, `IO error: ${e.message}`) : reject(`IO error: ${e.message}`)));
      ws.on('open', () => {
        open = true;
        const id = next++;
        sockets.set(id, ws);
        resolve(id);
      });
      ws.on('message', (data, isBinary) =>
        deliver(page, onMessage, isBinary ? { type: 'Binary', data: [...data] } : { type: 'Text', data: data.toString('utf8') }),
      );
      ws.on('close', (code, reason) => {
        if (!open) return;
        // 1006: the connection went without a Close frame.
        if (code === 1006) deliver(page, onMessage, 'IO error: Connection reset without closing handshake');
        else deliver(page, onMessage, { type: 'Close', data: { code, reason: reason.toString('utf8') } });
      });
    });

  const send = (_source, { id, message }) => {
    const ws = sockets.get(id);
    if (!ws || ws.readyState !== WebSocket.OPEN) return Promise.reject('Trying to work with closed connection');
    if (message.type === 'Close') ws.close(message.data?.code ?? 1000, message.data?.reason ?? '');
    else if (message.type === 'Text') ws.send(message.data);
    else if (message.type === 'Binary') ws.send(Buffer.from(message.data));
    return Promise.resolve(null);
  };

  // Ends every client, opening ones included, and settles once each has gone.
  const close = () => {
    closing = true;
    const ended = [...made].map((ws) => new Promise((r) => (ws.once('close', r), ws.terminate())));
    return Promise.all(ended);
  };

  return Promise.all([context.exposeBinding('__wsConnect', connect), context.exposeBinding('__wsSend', send)]).then(() => ({ close }));
}

/**
 * Carries a context's requests to the profile's hosts to the service's own ports, and the
 * font service's to the stand-in; other requests are left alone (routes added earlier
 * still apply to them). The local profile's ports themselves are never used.
 */
export function routeProfileHosts(context, svc) {
  return context.route(
    (u) => u.href.startsWith(profile.fontService) || toService(svc, u.href) !== undefined,
    async (route) => {
      const address = route.request().url();
      if (address.startsWith(profile.fontService)) return fontRoute(route);
      try {
        const response = await route.fetch({ url: toService(svc, address), maxRedirects: 0 });
        await route.fulfill({ response });
      } catch {
        // The service dropped the connection: the page sees a network failure.
        await route.abort('connectionreset').catch(() => {});
      }
    },
  );
}

/**
 * A fresh context and page against the fake service. `storage` is set before the app
 * runs; `files` are the cache folder; `colorScheme` is the system's light or dark scheme.
 */
export async function openAppWith(
  browser,
  url,
  svc,
  { storage = {}, files = {}, osType = 'linux', viewport = { width: 1024, height: 650 }, colorScheme = 'light' } = {},
) {
  const context = await browser.newContext({ viewport, colorScheme });
  // Nothing but the served front end and the service is reachable.
  await context.route((u) => !u.href.startsWith(url), (route) => route.abort());
  await routeProfileHosts(context, svc);
  const relay = await socketRelay(svc, context);
  await context.addInitScript(shellStandIn, { files, storage, osType });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('.titlebar');
  const calls = () => page.evaluate(() => window.__shellCalls.map((c) => ({ cmd: c.cmd, args: c.args })));
  const emit = (event, payload) => page.evaluate(([e, p]) => window.__emitShellEvent(e, p), [event, payload]);
  return {
    page,
    calls,
    emit,
    files: () => page.evaluate(() => ({ ...window.__shellFiles })),
    close: async () => {
      await relay.close();
      await context.close();
    },
  };
}

/** The stored tokens of a signed-in session: a fresh pair of the fake service, with the refresh time. */
export function sessionTokens(svc, username = 'demo', { refreshTime = true } = {}) {
  const { accessToken, refreshToken } = svc.auth.tokensFor(username);
  const tokens = { access: accessToken, refresh: refreshToken };
  if (refreshTime) tokens.refreshTime = String(Date.now());
  return { storage: tokenStorage(tokens), accessToken, refreshToken };
}

export const waitFor = async (check, { timeout = 10_000, step = 50 } = {}) => {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, step));
  }
};
