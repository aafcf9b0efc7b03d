// The library page in Chromium against the fake service, signed in as the demo user.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startCatalogue } from './catalogue-entry/support.mjs';

let c;
before(async () => {
  c = await startCatalogue();
});
after(() => c?.close());

const tabs = (page) => page.$$eval('.page_tabs .page_tab', (els) => els.map((e) => e.textContent));
const cardTitles = (page) => page.$$eval('.index-block-content-element-info-title', (els) => els.map((e) => e.textContent));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(check, what) {
  for (const end = Date.now() + 10000; !check(); await sleep(50)) if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
}
const idle = (page) => page.waitForFunction(() => !document.querySelector('.search_loader'));

describe('library page', () => {
  it('folders from the cache, then the service; history resumes; folder pages; create, rename and delete', async () => {
    const demo = c.svc.data.folders.get('demo');
    const many = demo.find((f) => f.title === 'Мои любимые');
    many.items = c.svc.data.titles.slice(0, 12).map((t) => t.id);
    c.svc.faults.clear();
    c.svc.faults.add({ host: 'main', path: '/folders/my', delayMs: 1500, times: 1 });
    const app = await c.open({ setup: { page: 'my' }, files: { 'my_folders.json': [{ title: 'Из кэша', createdDate: '2020-01-01T00:00:00Z' }] } });
    const { page, state, file } = app;
    const alerts = [];
    page.on('dialog', (d) => {
      alerts.push(d.message());
      void d.accept();
    });
    try {
      await page.waitForSelector('.page_tab:text-is("Из кэша")');
      const order = ['Буду смотреть', 'Просмотрено', 'Заброшено', 'a/b', 'Аниме на вечер', 'Мои любимые'];
      await page.waitForFunction(() => !document.querySelector('.page_tab:nth-child(5)')?.textContent?.includes('Из кэша'));
      assert.deepEqual(await tabs(page), ['Недавно смотрели', 'История', 'Скачаное', ...order, '+']);
      assert.deepEqual((await file('my_folders.json')).map((f) => f.title), order);
      await idle(page);
      assert.ok((await cardTitles(page)).length > 0, 'recently watched titles');

      // History: one element per save; a click opens the player at the save.
      await page.click('.page_tab:text-is("История")');
      await page.waitForFunction(() => document.querySelector('.history_el_name')?.textContent);
      const saves = await (await fetch(`${c.svc.urls.main}/episodes/saves/history`, { headers: { Authorization: `Bearer ${c.svc.auth.tokensFor('demo').accessToken}` } })).json();
      assert.equal(await page.locator('.history_el').count(), saves.length);
      await page.locator('.history_el').first().click();
      const s = await state();
      assert.equal(s.currentPageLoading.page, 'player');
      assert.equal(s.currentAnime.id, saves[0].anime_id);
      assert.deepEqual(s.pageProps, { id: saves[0].anime_id, watch_save: { animeId: saves[0].episode.anime_id, episode: saves[0].episode.number, time: saves[0].time } });
      await app.dispatch('setPage2', { page: 'my' });

      // A folder of 12 titles comes in two pages.
      await page.click('.page_tab:text-is("Мои любимые")');
      await page.waitForSelector('.folder_more');
      assert.equal((await cardTitles(page)).length, 10);
      await page.click('.folder_more');
      await page.waitForFunction(() => document.querySelectorAll('.index-block-content-element').length === 12);
      assert.equal(await page.locator('.folder_more').count(), 0);

      // Rename through the editor of a right-clicked tab, then delete the renamed folder.
      await page.click('.page_tab:text-is("a/b")', { button: 'right' });
      await page.waitForSelector('text=a/b (редактирование)');
      await page.fill('.settings-value-input', 'c d');
      await page.click('button:text-is("Применить")');
      await until(() => alerts.length === 1, 'the rename alert');
      assert.ok(demo.some((f) => f.title === 'c d') && !demo.some((f) => f.title === 'a/b'));
      await page.click('.page_tab:text-is("Аниме на вечер")', { button: 'right' });
      await page.click('button:text-is("Удалить папку")');
      await until(() => alerts.length === 2, 'the delete alert');
      assert.deepEqual(alerts, ['Успех!', 'Успех!']);
      assert.ok(!demo.some((f) => f.title === 'Аниме на вечер'));
      // The tab row keeps its old tabs until the library is shown again.
      assert.ok((await tabs(page)).includes('a/b'));

      // A new folder opens the library again, which shows it.
      await page.click('.page_tab:text-is("+")');
      await page.fill('.settings-value-input', 'Новая папка');
      await page.click('button:text-is("Создать")');
      await page.waitForSelector('.page_tab:text-is("Новая папка")');
      const now = await tabs(page);
      assert.ok(now.includes('c d') && !now.includes('a/b') && !now.includes('Аниме на вечер'), String(now));
      assert.equal(now.indexOf('Новая папка'), 6, 'newest user folder first after the defaults');
    } finally {
      await app.close();
    }
  });
});
