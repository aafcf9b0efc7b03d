// Builds the front end once, serves it on loopback and opens it in headless Chromium with
// an in-page stand-in for the native shell that records every command.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const frontend = resolve(fileURLToPath(new URL('../../frontend', import.meta.url)));
const modules = resolve(fileURLToPath(new URL('../node_modules', import.meta.url)));
const fontService = JSON.parse(readFileSync(resolve(frontend, '../config/settings.json'), 'utf8')).local.fontService;

// The font service answered from the font packages, so icons and text lay out as in use.
const fontFiles = {
  '/icons.woff2': join(modules, 'material-symbols/material-symbols-rounded.woff2'),
  '/open-sans-latin.woff2': join(modules, '@fontsource/open-sans/files/open-sans-latin-400-normal.woff2'),
  '/open-sans-cyrillic.woff2': join(modules, '@fontsource/open-sans/files/open-sans-cyrillic-400-normal.woff2'),
};
const face = (family, file, range = '') =>
  `@font-face{font-family:'${family}';font-style:normal;font-weight:100 900;src:url(${fontService}${file}) format('woff2');${range}}`;
const fontCss = (query) =>
  query.includes('Material+Symbols+Rounded')
    ? face('Material Symbols Rounded', '/icons.woff2') +
      ".material-symbols-rounded{font-family:'Material Symbols Rounded';font-weight:normal;font-style:normal;line-height:1;letter-spacing:normal;text-transform:none;display:inline-block;white-space:nowrap;direction:ltr;-webkit-font-feature-settings:'liga';font-feature-settings:'liga'}"
    : face('Open Sans', '/open-sans-cyrillic.woff2', 'unicode-range:U+0400-04FF;') + face('Open Sans', '/open-sans-latin.woff2');

export async function fontRoute(route) {
  const u = new URL(route.request().url());
  if (u.pathname === '/css2') return route.fulfill({ contentType: 'text/css', body: fontCss(u.search) });
  const file = fontFiles[u.pathname];
  if (file) return route.fulfill({ contentType: 'font/woff2', body: readFileSync(file), headers: { 'access-control-allow-origin': '*' } });
  return route.abort();
}

/** Builds the front end, or with `config` another page of it, into a fresh folder. */
export function buildFrontend({ config, prefix = 'morvale-browser-dist-', what = 'front-end' } = {}) {
  const dist = mkdtempSync(join(tmpdir(), prefix));
  const vite = join(frontend, 'node_modules/.bin/vite');
  const r = spawnSync(vite, ['build', ...(config ? ['--config', config] : []), '--logLevel', 'error'], {
    cwd: frontend,
    env: { ...process.env, MORVALE_DIST: dist, MORVALE_PROFILE: 'local' },
    encoding: 'utf8',
  });
  if (r.status !== 0) throw new Error(`${what} build failed:\n${r.stdout}\n${r.stderr}`);
  return dist;
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

export function serve(dir) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(dir, path);
    if (!file.startsWith(dir) || !existsSync(file) || path === '/') file = join(dir, 'index.html');
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () => ok({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() })),
  );
}

// Playwright gives every launch a fresh temporary profile of its own.
export async function launch() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
  return {
    browser,
    close: () => browser.close(),
  };
}

/**
 * Runs in the page before the app's script: the shell transport the bridge picks up, which
 * records every command. `answers`: further commands answered with a fixed value;
 * `localFiles`: read_local_file reads the real disk through the test process's
 * __readLocalFile binding; `listen`: event listeners are taken; `windowCommands`: window
 * commands answer null. Any other command is refused as the shell refuses an unknown one.
 */
export function shellStandIn({
  files,
  storage = {},
  answers: fixed = {},
  localFiles = false,
  listen = true,
  windowCommands = true,
}) {
  for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  const calls = [];
  let next = 1;
  const answers = {
    read_json: ({ filename }) => (filename in files ? files[filename] : Promise.reject('Файл не найден')),
    write_json: ({ filename, data }) => void (files[filename] = data),
    'plugin:app|version': () => '1.0.0',
  };
  for (const [cmd, value] of Object.entries(fixed)) answers[cmd] = () => value;
  if (localFiles)
    answers.read_local_file = async ({ path }) => {
      const b64 = await window.__readLocalFile(path);
      return Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    };
  if (listen) answers['plugin:event|listen'] = () => next++;
  window.__shellCalls = calls;
  window.__shellFiles = files;
  window.__MORVALE_SHELL__ = {
    osType: 'linux',
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (answer) return Promise.resolve().then(() => answer(args));
      return windowCommands && cmd.startsWith('plugin:window|') ? Promise.resolve(null) : Promise.reject(`Command ${cmd} not found`);
    },
    transformCallback: () => next++,
    unregisterCallback() {},
  };
}

// The shell's own drag-region script, as the shell builds it into every page.
const dragRegionScript = (() => {
  const source = readFileSync(resolve(frontend, '../shell/core/bridge_script.cpp'), 'utf8');
  const found = source.match(/std::string drag_region_script\(\) \{\s*return R"JS\(([\s\S]*?)\)JS";/);
  if (!found) throw new Error('drag_region_script not found in shell/core/bridge_script.cpp');
  return found[1];
})();

/** The local-storage entries that hold the given tokens, live for ten minutes. */
export function tokenStorage(tokens) {
  const expiry = Math.floor(Date.now() / 1000) + 600;
  return Object.fromEntries(Object.entries(tokens).map(([name, value]) => [`${name}auth_token`, `${value}:${expiry}`]));
}

/** The token the page holds under name while it is live, or undefined. */
export const storedToken = (page, name) =>
  page.evaluate((n) => {
    const entry = localStorage.getItem(`${n}auth_token`) ?? '';
    const colon = entry.lastIndexOf(':');
    const live = colon >= 0 && Math.floor(Date.now() / 1000) <= Number(entry.slice(colon + 1));
    return (live && entry.slice(0, colon)) || undefined;
  }, name);

export const signedInUser = { id: 'u-1', username: 'tester', level: 3 };

/** A fresh context and page, with a signed-in session unless told otherwise. */
export async function openApp(browser, url, { signedIn = true, viewport = { width: 1024, height: 650 } } = {}) {
  const context = await browser.newContext({ viewport });
  // Only the served front end and the font stand-in are reachable.
  await context.route((u) => !u.href.startsWith(url), (route) =>
    route.request().url().startsWith(fontService) ? fontRoute(route) : route.abort(),
  );
  await context.addInitScript(shellStandIn, {
    files: signedIn ? { 'userinfo.json': JSON.stringify(signedInUser) } : {},
    storage: signedIn ? tokenStorage({ access: 'acc.tok=', refresh: 'ref:tok' }) : {},
  });
  await context.addInitScript({ content: dragRegionScript });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('.titlebar');
  if (signedIn) await page.waitForSelector('.navigation');
  await page.evaluate(() => document.fonts.ready);
  const calls = () => page.evaluate(() => window.__shellCalls.map((c) => c.cmd));
  return { page, calls, close: () => context.close() };
}
