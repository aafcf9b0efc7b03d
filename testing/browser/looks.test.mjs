// How the pages look, measured in Chromium against the fake service: computed styles and
// boxes of the details that are easy to lose (motion, accents, spacing, stacking).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { serviceSuite } from './common.mjs';
import { sessionTokens } from './service.mjs';

const env = serviceSuite();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const openPage = async (page, label) => {
  await page.hover('.navigation');
  await page.click(`.navigation-button:has-text("${label}")`);
  await page.mouse.move(600, 400);
  await page.waitForSelector('.loading-page', { state: 'detached' });
};

const openFirstTitle = async (page) => {
  await page.locator('.index-block-content-element-info').first().click();
  await page.waitForFunction(() => document.querySelectorAll('.immersive-list-anime-page-episodes-episode').length > 0);
};

const style = (page, selector, props) =>
  page.$eval(selector, (el, ps) => Object.fromEntries(ps.map((p) => [p, getComputedStyle(el)[p]])), props);

const box = (page, selector) =>
  page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  });

// Each row: where to go, then what to measure there.
const signedIn = () => ({ storage: sessionTokens(env.svc).storage });
const rows = [
  {
    name: 'until Open Sans arrives the sign-in screen draws in a sans face as wide as Open Sans',
    options: () => ({}),
    async check(page) {
      // The text font's stylesheet held back: the screen draws without it.
      let release;
      const held = new Promise((r) => (release = r));
      await page.route(/\/css2\?family=Open\+Sans/, async (route) => {
        await held;
        await route.fallback();
      });
      await page.reload({ waitUntil: 'commit' });
      const line = '.text_button';
      await page.waitForSelector(line);
      await page.$eval('.auth_container_2', (el) => el.getAnimations().forEach((a) => a.finish()));
      const before = await page.$eval(line, (e) => e.getBoundingClientRect().width);
      const openSans = () =>
        page.evaluate(() => [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Open Sans' && f.status === 'loaded').length);
      assert.equal(await openSans(), 0);
      release();
      await page.waitForFunction(() => document.querySelector('link[href*="Open+Sans"]')?.media === 'all');
      await page.evaluate(() => document.fonts.ready);
      assert.ok((await openSans()) > 0);
      const after = await page.$eval(line, (e) => e.getBoundingClientRect().width);
      assert.ok(Math.abs(before / after - 1) < 0.02, `fallback ${before} px against Open Sans ${after} px`);
    },
  },
  {
    name: 'the sign-in screen\'s "other methods" link grows under the pointer like every button',
    options: () => ({}),
    async check(page) {
      const link = '.text_button';
      await page.waitForSelector(link);
      await page.$eval('.auth_container_2', (el) => el.getAnimations().forEach((a) => a.finish()));
      await page.hover(link);
      await sleep(400);
      assert.equal((await style(page, link, ['transform'])).transform, 'matrix(1.1, 0, 0, 1.1, 0, 0)');
    },
  },
  {
    name: 'filter results follow the card widths of the window: four a row at 1600 px',
    options: () => ({ ...signedIn(), viewport: { width: 1600, height: 900 } }),
    async check(page) {
      await openPage(page, 'Поиск');
      await page.click('.search_filter_vars button:text-is("Комедия")');
      await page.waitForFunction(() => document.querySelectorAll('.search_filter_results .index-block-content-element').length >= 5);
      const tops = await page.$$eval('.search_filter_results .index-block-content-element', (els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));
      assert.equal(tops.filter((t) => t === tops[0]).length, 4);
    },
  },
  {
    name: 'the download dialog: only the chosen options and "Скачать" take the accent, and it covers the title menu button',
    options: signedIn,
    async check(page) {
      await openFirstTitle(page);
      await page.locator('.immersive-list-anime-page-episodes-episode .ilap-episode-button').first().click();
      await page.waitForSelector('.diag-window');
      await page.waitForFunction(() => document.querySelectorAll('.diag-choices button').length > 0);
      await page.locator('.diag-choices button').first().click();
      await sleep(400); // buttons ease every change over 0.3 s
      const accent = 'rgb(255, 210, 215)';
      const backgrounds = await page.$$eval('.diag-window button', (els) =>
        els.map((e) => [e.textContent.trim(), getComputedStyle(e).backgroundColor]),
      );
      const accented = backgrounds.filter(([, bg]) => bg === accent).map(([t]) => t);
      const chosen = await page.locator('.diag-choices button').first().textContent();
      assert.deepEqual(accented, [chosen, 'Скачать']);
      const button = await box(page, '.watch_button3');
      const hit = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x, y)?.closest('.diag, .watch_button3')?.className,
        [button.left + button.width / 2, button.top + button.height / 2],
      );
      assert.equal(hit, 'diag');
    },
  },
  {
    name: 'the downloads tab\'s hint is a left-aligned paragraph 100 px below the sections',
    options: signedIn,
    async check(page) {
      await openPage(page, 'Библиотека');
      await page.click('.page_tab:text-is("Скачаное")');
      const hint = '.download_page_hint';
      await page.waitForSelector(hint);
      const s = await style(page, hint, ['display', 'textAlign']);
      assert.deepEqual(s, { display: 'block', textAlign: 'left' });
      const [sections, own] = [await box(page, '.downloads_page .downloads_block:last-of-type'), await box(page, hint)];
      assert.equal(Math.round(own.top - sections.bottom), 100);
      assert.equal(own.left, (await box(page, '.downloads_page')).left);
    },
  },
  {
    name: 'the settings highlight opens in its 0.5 s animation',
    options: signedIn,
    async check(page) {
      await page.hover('.navigation');
      await page.click('.nav-user-settings');
      await page.mouse.move(600, 400);
      await page.waitForSelector('.search_input[placeholder="Поиск по параметрам"]');
      await page.fill('.search_input', 'под');
      await page.waitForSelector('.queried-setting');
      const s = await style(page, '.queried-setting', ['animationName', 'animationDuration']);
      assert.deepEqual(s, { animationName: 'queried-setting-start', animationDuration: '0.5s' });
    },
  },
  {
    name: 'the player menu\'s episode rows keep the menu rows\' 10 by 35 px spacing',
    options: signedIn,
    async check(page) {
      await openFirstTitle(page);
      await page.locator('.immersive-list-anime-page-episodes-episode').first().click();
      await page.waitForSelector('.player_bottom_button', { timeout: 20000 });
      await page.locator('.bottom_left .player_bottom_button').first().click();
      await page.waitForSelector('.episode_row');
      const s = await style(page, '.episode_row', ['paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft']);
      assert.deepEqual(s, { paddingTop: '10px', paddingRight: '35px', paddingBottom: '10px', paddingLeft: '35px' });
    },
  },
  {
    name: 'the friends search field has no placeholder',
    options: signedIn,
    async check(page) {
      await openPage(page, 'Друзья');
      await page.waitForSelector('.friends-block .search_input');
      assert.equal(await page.$eval('.friends-block .search_input', (e) => e.placeholder), '');
    },
  },
];

describe('looks', () => {
  for (const row of rows) it(row.name, () => env.withApp(row.options(), ({ page }) => row.check(page)));
});

describe('sign-in screen motion', () => {
  it('the logo never moves down, and the form stays where it appeared once grown in', () =>
    env.withApp({}, async ({ page }) => {
      await page.waitForSelector('.auth_container_2');
      // Step the block's entrance by hand: during its delay, across the jump point, to its end.
      const tops = await page.$eval('.auth_container_2', (block) => {
        const [grow] = block.getAnimations().filter((a) => a.animationName === 'auth_cont_2_anim');
        grow.pause();
        const logo = document.querySelector('.auth_container .logo');
        return [0, 700, 1400, 1499, 1501, 1550, 1700, 1900, 2150].map((t) => {
          grow.currentTime = t;
          return [t, logo.offsetTop];
        });
      });
      for (let i = 1; i < tops.length; i++)
        assert.ok(tops[i][1] <= tops[i - 1][1], `logo moved down between ${tops[i - 1][0]} and ${tops[i][0]} ms: ${JSON.stringify(tops)}`);
      assert.ok(tops[0][1] - tops.at(-1)[1] > 50, `the logo makes room for the form: ${JSON.stringify(tops)}`);

      await page.$eval('.auth_container_2', (el) => el.getAnimations().forEach((a) => a.play()));
      await page.waitForFunction(() => document.querySelector('.auth_container_2').getAnimations().every((a) => a.playState === 'finished'));
      const grown = await box(page, '.auth_container_2');
      await sleep(1000);
      assert.deepEqual(await box(page, '.auth_container_2'), grown);
    }));
});
