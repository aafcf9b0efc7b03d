// The settings page and the snake game in Chromium against the fake service.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, describe, it } from 'node:test';
import { startCatalogue } from './catalogue-entry/support.mjs';
import { waitFor } from './service.mjs';

let c;
before(async () => {
  c = await startCatalogue({ root: fileURLToPath(new URL('./settings-entry/', import.meta.url)) });
});
after(() => c?.close());
afterEach(() => {
  c.svc.faults.clear();
  c.svc.log.clear();
});

const passwordPosts = () => c.svc.log.find({ host: 'main', method: 'POST', path: '/app2/users/update/password' });
const result = (page) => page.locator('.settings-result-text');
const login = (password) =>
  fetch(`${c.svc.urls.main}/app2/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'demo', password }),
  }).then((r) => r.status);

async function withPage(options, fn) {
  const app = await c.open(options);
  try {
    await fn(app);
  } finally {
    await app.close();
  }
}

async function submit(page, first, second = first) {
  await page.fill('input[placeholder="Введите новый пароль"]', first);
  await page.fill('input[placeholder="Введите новый пароль еще раз"]', second);
  await page.click('button:text-is("Сменить")');
}

describe('settings page', () => {
  it('changes the password through the service; a refusal keeps the fields; a weak one is never sent', async () => {
    await withPage({ setup: { page: 'settings' } }, async ({ page }) => {
      await submit(page, 'short');
      await page.waitForSelector('.settings-result-text:text-is("Пароль слишком ненадежный!")');
      assert.equal(passwordPosts().length, 0);

      c.svc.faults.add({ host: 'main', path: '/app2/users/update/password', method: 'POST', status: 400, times: 1 });
      await submit(page, 'brand-new-1');
      await page.waitForSelector('.settings-result-text:text-is("Ошибка смены пароля.")');
      assert.equal(await page.inputValue('input[placeholder="Введите новый пароль"]'), 'brand-new-1');

      await page.click('button:text-is("Сменить")');
      await page.waitForSelector('.settings-result-text:text-is("Пароль успешно изменен!")');
      assert.equal(await page.inputValue('input[placeholder="Введите новый пароль еще раз"]'), '');
      const sent = passwordPosts().at(-1);
      assert.deepEqual(JSON.parse(sent.body), { password: 'brand-new-1' });
      assert.match(sent.headers.authorization, /^Bearer acc_/);
      assert.equal(await login('brand-new-1'), 200);
      assert.equal(await login('demo12345'), 401);
    });
  });

  it('shows version and connection, filters blocks, and mirrors a changed preference', async () => {
    const internetInfo = { ip: '203.0.113.7', country: 'RU', city: 'Казань', offline: false };
    await withPage({ setup: { page: 'settings', internetInfo } }, async ({ page, file }) => {
      await page.waitForSelector('.value-block:text-is("1.0.0 (linux)")');
      assert.deepEqual(await page.locator('.spoiler > div').allTextContents(), ['Местоположение: RU, Казань', 'IP: 203.0.113.7']);
      // The connection is blurred until pressed.
      assert.match(await page.locator('.spoiler').evaluate((e) => getComputedStyle(e).filter), /blur\(5px\)/);

      await page.fill('input[placeholder="Поиск по параметрам"]', 'Discord');
      await page.waitForSelector('.queried-setting:text-is("Discord")');
      assert.equal(await page.locator('.settings-setting:visible').count(), 1);
      const bg = await page.locator('.queried-setting').evaluate((e) => getComputedStyle(e).backgroundColor);
      assert.equal(bg, 'rgba(76, 255, 255, 0.21)');

      await page.click('button:text-is("Выключить")');
      await page.waitForSelector('.value-block:text-is("Текущее значение: Выключено")');
      await page.waitForFunction(() => JSON.parse(window.__shellFiles['local-storage.json'] ?? '{}').discord_rich_presence_disabled === 'true');
      assert.equal((await file('local-storage.json')).discord_rich_presence_disabled, 'true');
    });
  });
});

describe('snake game', () => {
  it('lays out a square board of 20 x 20 cells sized from its height and turns with the keys', async () => {
    // The game steps only as the test moves the page's clock, and its apples lie where the
    // seed puts them, so a slow machine cannot carry the snake onto an apple or round the
    // board between two looks.
    await withPage({ setup: { page: 'snake' }, paused: true, seed: 6 }, async ({ page }) => {
      const box = await page.locator('.snake-field').boundingBox();
      assert.ok(Math.abs(box.height - 650 * 0.9) < 1, `board height ${box.height}`);
      assert.ok(Math.abs(box.width - box.height) < 1, 'square board');
      const cellBoxes = await page.$$eval('.snake-field > .cell', (els) =>
        [0, 19, 20, 399].map((i) => els[i].getBoundingClientRect()).map((r) => ({ x: r.x, y: r.y, w: r.width })),
      );
      assert.ok(Math.abs(cellBoxes[0].w - box.height / 20) < 0.5, 'cell size from the board height');
      assert.equal(cellBoxes[1].y, cellBoxes[0].y, 'cell 19 ends the first row');
      assert.ok(cellBoxes[2].y > cellBoxes[0].y && Math.abs(cellBoxes[2].x - cellBoxes[0].x) < 0.5, 'cell 20 starts the second row');
      assert.ok(cellBoxes[3].y + cellBoxes[3].w <= box.y + box.height + 0.5, 'the last cell is on the board');
      const info = await page.locator('.snake-info').boundingBox();
      assert.ok(info.x >= box.x + box.width + 29, 'information beside the board, 30 px apart');

      // Cells by index (row * 20 + column): the head's, and those holding an apple.
      const board = () =>
        page.$$eval('.snake-field > .cell', (els) => ({
          head: els.findIndex((e) => e.querySelector('.cell_head')),
          up: els.findIndex((e) => e.querySelector('.cell_head.up')),
          apples: els.flatMap((e, i) => (e.querySelector('.cell_apple') ? [i] : [])),
        }));
      const start = await board();
      assert.equal(start.head, 10 * 20 + 11);
      assert.equal(start.apples.length, 10);
      await page.keyboard.press('w');
      await page.clock.runFor(3 * 150);
      // Three steps up the head's column; apples met on the way lengthen the snake.
      const path = [9, 8, 7].map((row) => row * 20 + 11);
      const eaten = path.filter((i) => start.apples.includes(i)).length;
      assert.equal(eaten, 1, 'the seed lays one apple on the way');
      // Polled from here: the page's own timers wait for its paused clock.
      let end;
      await waitFor(async () => (end = await board()).up === path[2]).catch(() => {});
      assert.deepEqual([end.head, end.up], [path[2], path[2]]);
      assert.equal(await page.locator(`.snake-info >> text=score: ${eaten}`).count(), 1);
      assert.equal(await page.locator('.snake-field .cell_body').count(), 2 + eaten);
    });
  });
});
