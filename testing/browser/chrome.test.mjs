import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { buildFrontend, launch, openApp, serve } from './harness.mjs';

let dist, server, chromium;
before(async () => {
  dist = buildFrontend();
  server = await serve(dist);
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  server?.close();
  if (dist) rmSync(dist, { recursive: true, force: true });
});

async function withApp(options, fn) {
  const app = await openApp(chromium.browser, server.url, options);
  try {
    await fn(app);
  } finally {
    await app.close();
  }
}

const windowCalls = (cmds) => cmds.filter((c) => c.startsWith('plugin:window|'));
const icon = (name) => `.titlebar button:has(> span:text-is("${name}"))`;

describe('title bar', () => {
  it('its window buttons call the window commands', () =>
    withApp({}, async ({ page, calls }) => {
      for (const name of ['minimize', 'stop', 'close']) await page.click(icon(name));
      assert.deepEqual(windowCalls(await calls()), [
        'plugin:window|minimize',
        'plugin:window|toggle_maximize',
        'plugin:window|close',
      ]);
    }));

  // The move starts only once the pointer has gone a few pixels with the button held:
  // a click, and each press of a double click, stay the page's.
  it('free space: a click does nothing, a double click maximises, a press that moves drags; a button does neither', () =>
    withApp({}, async ({ page, calls }) => {
      const bar = await page.locator('.titlebar').boundingBox();
      const [x, y] = [bar.x + bar.width / 2, bar.y + bar.height / 2];
      const steps = [
        ['a click', async () => page.mouse.click(x, y), []],
        ['a press with a jitter of 3 px', async () => {
          await page.mouse.move(x, y);
          await page.mouse.down();
          await page.mouse.move(x + 3, y - 3);
          await page.mouse.up();
        }, []],
        ['a double click', async () => page.mouse.dblclick(x, y), ['plugin:window|internal_toggle_maximize']],
        ['a press that moves 10 px', async () => {
          await page.mouse.move(x, y);
          await page.mouse.down();
          await page.mouse.move(x + 10, y, { steps: 5 });
          await page.mouse.up();
        }, ['plugin:window|start_dragging']],
        ['a move after the release', async () => page.mouse.move(x + 40, y + 5, { steps: 5 }), []],
        ['clicks on buttons', async () => {
          await page.click(icon('arrow_forward'));
          await page.click(icon('home'));
        }, []],
      ];
      let seen = 0;
      for (const [what, act, want] of steps) {
        await act();
        const now = windowCalls(await calls());
        assert.deepEqual(now.slice(seen), want, what);
        seen = now.length;
      }
    }));

  it('sits above a 974 by 622 page area at the smallest window', () =>
    withApp({}, async ({ page }) => {
      const box = async (sel) => page.locator(sel).boundingBox();
      assert.deepEqual(await box('.titlebar'), { x: 0, y: 0, width: 1024, height: 28 });
      assert.deepEqual(await box('.page'), { x: 50, y: 28, width: 974, height: 622 });
      const radius = await page.$eval('.page', (e) => getComputedStyle(e).borderTopLeftRadius);
      assert.equal(radius, '18px');
    }));
});

describe('side bar', () => {
  const active = (page) => page.$$eval('.navigation-button.active', (els) => els.map((e) => e.textContent));

  it('highlights the current page, through the transition', () =>
    withApp({}, async ({ page }) => {
      assert.deepEqual(await active(page), ['homeГлавная']);
      await page.click('.navigation-button:has-text("Поиск")');
      await page.waitForSelector('.loading-page');
      await page.waitForSelector('.loading-page', { state: 'detached' });
      assert.deepEqual(await active(page), ['searchПоиск']);
      // White on black once the 0.3 s transition has run.
      await page.waitForFunction(() => {
        const s = getComputedStyle(document.querySelector('.navigation-button.active'));
        return s.backgroundColor === 'rgb(255, 255, 255)' && s.color === 'rgb(0, 0, 0)';
      });

      // Back from the title bar returns the highlight to the page before.
      await page.click(icon('arrow_back'));
      await page.waitForSelector('.loading-page', { state: 'detached' });
      assert.deepEqual(await active(page), ['homeГлавная']);
    }));

  it('sign-out clears the tokens and the user', () =>
    withApp({}, async ({ page }) => {
      await page.hover('.navigation');
      await page.click('.nav-user-logout');
      await page.waitForSelector('.navigation', { state: 'detached' });
      const after = await page.evaluate(() => ({
        copies: ['access', 'refresh', 'refreshTime'].map((n) => localStorage.getItem(n + 'auth_token')),
        mirror: JSON.parse(window.__shellFiles['local-storage.json'] ?? '{}'),
      }));
      for (const copy of after.copies) {
        const [value, expiry] = copy.split(':');
        assert.equal(value, '');
        assert.ok(Number(expiry) < Date.now() / 1000);
      }
      assert.deepEqual(Object.keys(after.mirror).filter((k) => k.endsWith('auth_token')), []);
      assert.ok(await page.isVisible('.titlebar'));
    }));
});
