// Browser tests of the catalogue: the fake service on free ports, the entry page built
// against those ports, and Chromium pages with a signed-in demo user.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { start } from '../../fake-service/main.mjs';
import { launch, serve, shellStandIn, tokenStorage } from '../harness.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const frontend = resolve(here, '../../../frontend');
const modules = join(frontend, 'node_modules');

async function buildEntry(urls, root) {
  const { build } = await import(pathToFileURL(join(modules, 'vite/dist/node/index.js')).href);
  const react = (await import(pathToFileURL(join(modules, '@vitejs/plugin-react/dist/index.js')).href)).default;
  const local = JSON.parse(readFileSync(resolve(frontend, '../config/settings.json'), 'utf8')).local;
  const settings = {
    ...local,
    apiHosts: { main: urls.main, reserve: urls.reserve, mirror: urls.mirror },
    mediaHost: urls.media,
    imageProxy: `${urls.imageProxy}/proxy?url=`,
    shortLinkSite: new URL(urls.shortLink).host,
    productSite: new URL(urls.productSite).host,
  };
  const outDir = mkdtempSync(join(tmpdir(), 'morvale-catalogue-'));
  const pkg = (name) => ({ find: new RegExp(`^${name}(/.*)?$`), replacement: `${join(modules, name)}$1` });
  await build({
    configFile: false,
    root,
    logLevel: 'error',
    plugins: [react()],
    resolve: { alias: [pkg('react-dom'), pkg('react-redux'), pkg('react')] },
    define: { __MORVALE_SETTINGS__: JSON.stringify(settings), __MORVALE_VERSION__: JSON.stringify('1.0.0') },
    build: { outDir, emptyOutDir: true, modulePreload: { polyfill: false } },
  });
  return outDir;
}

// Math.random as a small seeded generator (mulberry32), run in the page.
function seededRandom(seed) {
  let a = seed >>> 0;
  Math.random = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// root: the folder of another entry page (index.html and its entry), for pages outside the catalogue.
export async function startCatalogue({ root = here } = {}) {
  const svc = await start({ ephemeral: true });
  const dist = await buildEntry(svc.urls, root);
  const server = await serve(dist);
  const chromium = await launch();
  const tokens = svc.auth.tokensFor('demo');

  /**
   * A fresh page. files: cache files by name (values are JSON-encoded here). paused: the
   * page's timers run only as the test moves its clock (page.clock.runFor). seed: the
   * page's Math.random gives the same numbers on every run.
   */
  async function open({ files = {}, setup = {}, viewport = { width: 1024, height: 650 }, storage = {}, paused = false, seed } = {}) {
    const context = await chromium.browser.newContext({ viewport });
    if (paused) {
      await context.clock.install();
      await context.clock.pauseAt(Date.now() + 1000);
    }
    if (seed !== undefined) await context.addInitScript(seededRandom, seed);
    const texts = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]));
    await context.addInitScript((s) => void (window.__catalogueTest = s), setup);
    // Shell events and window commands are not answered on these pages.
    await context.addInitScript(shellStandIn, {
      files: texts,
      storage: tokenStorage({ access: tokens.accessToken, refresh: tokens.refreshToken, refreshTime: String(Date.now()) }),
      answers: { update_rich_presence: 'ok', 'plugin:opener|open_path': null },
      listen: false,
      windowCommands: false,
    });
    await context.addInitScript((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(server.url);
    const state = () => page.evaluate(() => window.__store.getState().common.common);
    const file = (name) => page.evaluate((n) => window.__shellFiles[n], name).then((t) => (t === undefined ? undefined : JSON.parse(t)));
    const dispatch = (action, payload) => page.evaluate(([a, p]) => window.__store.dispatch(window.__slice[a](p)), [action, payload]);
    return { page, state, file, dispatch, close: () => context.close() };
  }

  return {
    svc,
    open,
    /** Requests the service saw, as "METHOD /path?query". */
    requests: (path) => svc.log.find({ host: 'main', path }).filter((e) => e.method !== 'OPTIONS').map((e) => `${e.method} ${e.url}`),
    async close() {
      await chromium.close();
      server.close();
      await svc.close();
      rmSync(dist, { recursive: true, force: true });
    },
  };
}
