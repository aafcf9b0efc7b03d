// The catalogue pages in Chromium against the fake service.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startCatalogue } from './catalogue-entry/support.mjs';

let c;
before(async () => {
  c = await startCatalogue();
});
after(() => c?.close());

async function withPage(options, fn, faults = []) {
  c.svc.log.clear();
  c.svc.faults.clear();
  for (const f of faults) c.svc.faults.add(f);
  const app = await c.open(options);
  try {
    await fn(app);
  } finally {
    await app.close();
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const cardCounts = (page) => page.$$eval('.index-block-content', (els) => els.map((e) => e.children.length));
const cardTitles = (page, block) =>
  page.$$eval('.index-block-content', (els, i) => [...els[i].querySelectorAll('.index-block-content-element-info-title')].map((e) => e.textContent), block);
const cached = (id, russian) => ({ id, titles: { russian }, poster: '', description: '' });

describe('home page', () => {
  it('shows each block from its file, then the answer, and writes the answer back', () =>
    withPage(
      {
        setup: { page: 'index' },
        files: { 'home_1.json': [cached(900, 'Из кэша')], 'home_3.json': [cached(901, 'Тоже из кэша')] },
      },
      async ({ page, file }) => {
        await page.waitForSelector('text=Из кэша');
        assert.deepEqual(await cardTitles(page, 3), ['Тоже из кэша']);
        assert.equal(await page.locator('.index-page-block-title .loader').count() > 0, true);
        await page.waitForSelector('text=Из кэша', { state: 'detached' });
        await page.waitForFunction(() => document.querySelectorAll('.index-page-block-title .loader').length === 0);
        // Block 0 keeps the order of the anime/ids answer, not of the popular ids.
        const uhd = c.svc.data.titles.filter((t) => t.uhd).slice(0, 6).map((t) => t.titles.russian);
        assert.deepEqual(await cardTitles(page, 1), uhd);
        const popular = new Set(c.svc.data.popular);
        assert.deepEqual(await cardTitles(page, 0), c.svc.data.titles.filter((t) => popular.has(t.id)).slice(0, 6).map((t) => t.titles.russian));
        assert.equal((await file('home_1.json')).length, c.svc.data.titles.filter((t) => t.uhd).length);
        assert.ok((await file('animes.json')).some((t) => t.id === 4));
        assert.ok(!(await file('animes.json')).some((t) => t.id === 900));
        const asked = c.requests(/^\/(anime|episodes)\//).filter((u) => !u.includes('OPTIONS'));
        assert.equal(asked.filter((u) => u.startsWith('GET /anime/filter')).length, 3);
      },
      [{ host: 'main', path: '/anime/filter', delayMs: 1500, times: 3 }],
    ));

  it('shows columns x 2 cards, following the window width without new requests', () =>
    withPage({ setup: { page: 'index' } }, async ({ page }) => {
      await page.waitForFunction(() => document.querySelectorAll('.index-block-content')[1]?.children.length > 0);
      await page.waitForFunction(() => document.querySelectorAll('.index-page-block-title .loader').length === 0);
      assert.equal((await cardCounts(page))[1], 6);
      const api = () => c.svc.log.find({ host: 'main' }).length;
      const before = api();
      for (const [width, cards] of [[1500, 6], [1501, 8], [1900, 8], [1901, 10], [2400, 10]]) {
        await page.setViewportSize({ width, height: 800 });
        await page.waitForFunction((n) => document.querySelectorAll('.index-block-content')[1].children.length === n, cards);
      }
      assert.equal(api(), before);
    }));

  it('a failed request leaves the cached block and turns its indicator off', () =>
    withPage({ setup: { page: 'index' }, files: { 'home_2.json': [cached(902, 'Онгоинг из кэша')] } }, async ({ page, file }) => {
      await page.waitForSelector('text=Онгоинг из кэша');
      await page.waitForFunction(() => document.querySelectorAll('.index-page-block-title .loader').length === 0);
      assert.deepEqual(await cardTitles(page, 2), ['Онгоинг из кэша']);
      assert.deepEqual(await file('home_2.json'), [cached(902, 'Онгоинг из кэша')]);
    }, [{ host: 'main', path: '/anime/filter', status: 404 }]));
});

describe('search page', () => {
  const searches = () => c.requests('/anime/search');

  // The page's clock moves only as the test moves it, so a slow machine cannot stretch the
  // pauses between keys past the search's 1.5 s wait.
  it('sends one search after typing stops, and none when the box is emptied in time', () =>
    withPage({ setup: { page: 'search' }, paused: true }, async ({ page }) => {
      const box = page.locator('.search_input');
      const type = async (text, pause) => {
        for (const key of text) {
          await box.pressSequentially(key);
          await page.clock.runFor(pause);
        }
      };
      await type('Атака ти', 200);
      await page.clock.runFor(1500 - 200 - 1);
      await sleep(300);
      assert.deepEqual(searches(), []);
      await page.clock.runFor(1);
      await page.waitForSelector('text=Атака титанов');
      assert.deepEqual(searches(), ['GET /anime/search?keyword=%D0%90%D1%82%D0%B0%D0%BA%D0%B0%20%D1%82%D0%B8&limit=10&page=0']);

      c.svc.log.clear();
      await box.fill('');
      await type('Ван', 100);
      await box.fill('');
      assert.equal(await page.locator('.search_loader').count(), 0);
      await page.clock.runFor(2500);
      await sleep(300);
      assert.deepEqual(searches(), []);
    }));

  it('Enter opens the title named by the last number of the text', () =>
    withPage({ setup: { page: 'search' } }, async ({ page, state }) => {
      await page.locator('.search_input').fill('https://example.test/anime/105');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.title-content-title:text("Тайтл с разметкой")');
      assert.deepEqual((await state()).pageProps, { id: 105 });
      assert.equal(await page.textContent('.title-content-desc'), 'Сора и Рин ищут  выход. Конец');
    }));

  it('the filter panel queries the selection and floats while it has results', () =>
    withPage({ setup: { page: 'search' } }, async ({ page }) => {
      await page.click('.search_filter_vars button:text-is("Драма")');
      await page.click('.search_filter_vars button:text-is("7+")');
      await page.waitForSelector('.search_filter.active');
      const filters = c.requests('/anime/filter');
      assert.equal(filters.at(-1), 'GET /anime/filter?page=0&size=15&genres=%D0%94%D1%80%D0%B0%D0%BC%D0%B0&score_start=7&score_end=10');
      const box = await page.locator('.search_filter.active').boundingBox();
      assert.equal(Math.round(box.x + box.width), 1024 - 20);
      await page.click('text=Сбросить');
      await page.waitForSelector('.search_filter:not(.active)');
    }));
});

describe('title page', () => {
  const blockedCases = [
    ['banned, country ru', 101, { country: 'ru' }, true],
    ['banned, no country', 101, { offline: true }, true],
    ['banned, country de', 101, { country: 'DE' }, false],
    ['banned, no connection info', 101, undefined, false],
    ['not banned, country ru', 1, { country: 'RU' }, false],
  ];
  for (const [name, id, internetInfo, blocked] of blockedCases) {
    it(`region rule: ${name}`, () =>
      withPage({ setup: { page: 'anime', pageProps: { id }, internetInfo } }, async ({ page }) => {
        await page.waitForSelector('.title-content-title');
        await page.waitForSelector(blocked ? '.ban_alert' : '.watch_button');
        assert.equal(await page.locator('.ban_alert').count(), blocked ? 1 : 0);
        assert.equal(await page.locator('.watch_button').count(), blocked ? 0 : 1);
        await page.waitForSelector('text=Эпизоды еще загружаются...', { state: 'detached' });
        const notice = page.locator('text=Это аниме заблокировано в вашей стране :(');
        assert.equal(await notice.count(), blocked ? 1 : 0);
      }));
  }

  it('darkenColor gives the documented values in the page', () =>
    withPage({ setup: { page: 'index' } }, async ({ page }) => {
      const values = await page.evaluate(() =>
        [['#ffffff', 30], ['#ffffff', 33], ['#102030', 30]].map(([c, p]) => window.__catalogue.darkenColor(c, p)),
      );
      assert.deepEqual(values, ['rgb(178, 178, 178)', 'rgb(171, 171, 171)', 'rgb(0, 0, 0)']);
    }));

  it('takes the background from the poster through the image proxy, and resumes the latest save', () =>
    withPage({ setup: { page: 'anime', pageProps: { id: 1 } } }, async ({ page, state }) => {
      await page.waitForSelector('.watch_button:has-text("3 эп. (12:34)")');
      const src = await page.getAttribute('.immersive-list-anime-poster', 'src');
      assert.equal(src, `${c.svc.urls.imageProxy}/proxy?url=${encodeURIComponent(`${c.svc.urls.media}/posters/1.svg`)}`);
      await page.waitForFunction(() => !document.querySelector('.immersive-list-anime-page-title-content').style.background.includes('rgb(0, 0, 0)'));
      await page.click('.watch_button');
      const s = await state();
      assert.deepEqual(s.pageProps, { id: 1, watch_save: { animeId: 1, episode: 3, time: 754 } });
      assert.deepEqual(s.currentPageLoading, { page: 'player' });
    }));

  it('a slow answer for title A, arriving after the page moved to title B, changes nothing', () =>
    withPage({ setup: { page: 'anime', pageProps: { id: 2 } } }, async ({ page, dispatch, state, file }) => {
      await waitFor(() => c.requests('/anime/ids').length === 1);
      await dispatch('setPageProps', { id: 5 });
      await page.waitForSelector('.title-content-title:text("Атака титанов")');
      await page.waitForSelector('text=1 эпизод');
      assert.equal(await page.textContent('.title-content-title'), 'Атака титанов');
      await page.waitForFunction(() => window.__shellFiles['episodes.json']);
      assert.deepEqual((await file('episodes.json')).map((e) => [e.anime_id, e.episodes[0].anime_id]), [[5, 5]]);
      // The late record still reaches the title cache.
      await sleep(1500);
      assert.ok((await file('animes.json')).some((t) => t.id === 2));
      assert.equal((await state()).currentAnime.id, 5);
    }, [{ host: 'main', path: '/anime/ids', delayMs: 1500, times: 1 }]));

  it('lists episodes by position with their translation counts', () =>
    withPage({ setup: { page: 'anime', pageProps: { id: 107 } } }, async ({ page }) => {
      await page.waitForSelector('text=13 эпизод');
      const rows = await page.$$eval('.immersive-list-anime-page-episodes-episode', (els) =>
        els.map((e) => [...e.querySelectorAll('.ilap-episode-left span')].map((s) => s.textContent).join('|')),
      );
      assert.deepEqual(rows.slice(0, 3), ['1|13 эпизод|1 озвучек', '2|14 эпизод|0 озвучек', '3|15 эпизод|3 озвучек']);
      const more = page.locator('.ilap-episode-button');
      await more.nth(1).click();
      await more.nth(4).click();
      assert.equal(await page.locator('.ilap-episode-context-menu').count(), 0);
    }));
});

describe('title menu', () => {
  const TRACKED = '%D0%9E%D1%82%D1%81%D0%BB%D0%B5%D0%B6%D0%B8%D0%B2%D0%B0%D0%B5%D0%BC%D0%BE%D0%B5';
  const items = (page) => page.$$eval('.anime_more_button_menu_button', (els) => els.slice(1).map((e) => e.textContent));

  it('lists folders in order; changes reach the service as one encoded segment; a refused removal puts the folder back', () =>
    withPage({ setup: { page: 'anime', pageProps: { id: 10 } } }, async ({ page }) => {
      await page.click('.watch_button3');
      await page.click('text=Добавить в папку');
      const ab = page.locator('.anime_more_button_menu_button:has-text("a/b")');
      await ab.waitFor();
      assert.deepEqual(await items(page), [
        'addБуду смотреть', 'addПросмотрено', 'addЗаброшено', 'adda/b', 'addАниме на вечер', 'addМои любимые',
      ]);
      await ab.click();
      assert.equal(await ab.textContent(), 'removea/b');
      await waitFor(() => c.requests('/folders/a%2Fb/items/10').includes('PUT /folders/a%2Fb/items/10'));
      assert.ok(c.svc.data.folders.get('demo').find((f) => f.title === 'a/b').items.includes(10));

      c.svc.faults.add({ host: 'main', method: 'DELETE', path: '/folders/a%2Fb/items/10', delayMs: 500, status: 403 });
      await ab.click();
      assert.equal(await ab.textContent(), 'adda/b');
      await page.waitForFunction(() => [...document.querySelectorAll('.anime_more_button_menu_button')].some((e) => e.textContent === 'removea/b'));
      assert.ok(c.svc.data.folders.get('demo').find((f) => f.title === 'a/b').items.includes(10));
    }));

  it('tracks through the tracked folder, which the service creates; a refused untrack restores the label', () =>
    withPage({ setup: { page: 'anime', pageProps: { id: 11 } } }, async ({ page }) => {
      await page.click('.watch_button3');
      await page.click('text=Отслеживать');
      assert.equal(await page.locator('text=Перестать отслеживать').count(), 1);
      await waitFor(() => c.requests(`/folders/${TRACKED}/items/11`).length === 1);
      assert.deepEqual(c.requests(`/folders/${TRACKED}`), [`GET /folders/${TRACKED}`]);
      assert.ok(c.svc.data.folders.get('demo').find((f) => f.title === 'Отслеживаемое').items.includes(11));

      c.svc.faults.add({ host: 'main', method: 'DELETE', path: `/folders/${TRACKED}/items/11`, delayMs: 500, status: 404 });
      await page.click('text=Перестать отслеживать');
      await page.waitForSelector('.anime_more_button_menu_button:text-is("Отслеживать")');
      await page.waitForSelector('.anime_more_button_menu_button:text-is("Перестать отслеживать")');
    }));
});

async function waitFor(check, ms = 5000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not reached');
    await sleep(50);
  }
}
