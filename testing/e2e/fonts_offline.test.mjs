// The icon font in the real window: after one start with the font service, a start with
// the service unreachable still draws the icons, from the web view's HTTP cache, instead
// of their ligature names in the fallback font.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { freshHome, startApp } from './harness.mjs';
import { startRoad, until } from './service.mjs';

const require = createRequire(import.meta.url);
const iconFont = join(dirname(require.resolve('material-symbols/package.json')), 'material-symbols-rounded.woff2');

let road;
let home;
let app;
before(async () => {
  road = await startRoad({ media: false });
  home = freshHome();
});
after(async () => {
  await app?.quit();
  home?.cleanup();
  await road?.close();
});

// The title bar's icons with their widths: a drawn glyph is about one em wide, a ligature
// name ("arrow_forward", "minimize") in the fallback font several.
const icons = () =>
  app.script(`return [...document.querySelectorAll('.titlebar .material-symbols-rounded')].map((e) => ({
    name: e.textContent, width: e.getBoundingClientRect().width, em: parseFloat(getComputedStyle(e).fontSize) }))`);
const glyphs = (list) => list.length >= 6 && list.every((i) => i.width > 0 && i.width <= i.em * 1.5);

async function iconsDrawn(what) {
  let last = [];
  await until(async () => glyphs((last = await icons())), what, 20000).catch((e) =>
    assert.fail(`${e.message}: ${last.map((i) => `${i.name} ${i.width.toFixed(1)}px at ${i.em}px`).join(', ')}`),
  );
}

function files(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name)) : e.isFile() ? [join(dir, e.name)] : [],
  );
}

test('icons drawn online, then drawn again with the font service unreachable', async () => {
  app = await startApp({ env: home.env });
  await iconsDrawn('icons drawn with the font service');
  assert.ok(road.svc.log.find({ host: 'fonts', path: '/css2' }).length > 0, 'the stylesheet came from the font service');

  // The web view has kept the stylesheet and the font file before it goes.
  const cache = join((await app.invoke('get_appdata_dir')).ok, 'webview', 'cache');
  const size = statSync(iconFont).size;
  await until(() => {
    const kept = files(cache);
    return kept.some((f) => statSync(f).size === size) && kept.some((f) => readFileSync(f).includes("font-family: 'Material Symbols Rounded'"));
  }, 'the stylesheet and the icon font in the HTTP cache');
  await app.quit();

  // The font service is unreachable: every connection to it is dropped.
  for (const path of ['/css2', '/files/:name']) road.svc.faults.add({ host: 'fonts', path, drop: true });
  road.svc.log.clear();
  app = await startApp({ env: home.env });
  await iconsDrawn('icons drawn without the font service');
});

// A font service that takes the request and then says nothing: the icon stylesheet in the
// page's head holds the page's first paint until it has loaded.
test('a font service that holds its answer back holds the window only for a moment; the icons follow once it answers', { timeout: 120000 }, async () => {
  await app?.quit();
  app = undefined;
  road.svc.faults.clear('fonts');
  road.svc.faults.add({ host: 'fonts', path: '/css2', delayMs: 12000 });
  const fresh = freshHome();
  try {
    app = await startApp({ env: fresh.env, ready: false });
    // The driver answers once the page has loaded, which waits for the held sheet; the
    // page's own timings tell whether the sign-in screen was painted before it came.
    await app.waitFor(`return !!document.querySelector('.auth_container') &&
      performance.getEntriesByType('resource').some((r) => r.name.includes('Material+Symbols'))`, 60000);
    const { painted, arrived } = await app.script(`return {
      painted: performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')?.startTime,
      arrived: performance.getEntriesByType('resource').find((r) => r.name.includes('Material+Symbols')).responseEnd }`);
    assert.ok(painted < arrived, `first paint at ${painted} ms, the held icon stylesheet in at ${arrived} ms`);
    await iconsDrawn('icons drawn once the font service answers');
  } finally {
    await app?.quit();
    app = undefined;
    fresh.cleanup();
  }
});
