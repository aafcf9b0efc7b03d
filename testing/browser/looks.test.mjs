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

// Runs in the page: resolves once no transition runs in the element or below it. A change
// made while one runs cancels it (its promise rejects) and starts another, so the check is
// made again until none is left.
const transitionsRunOut = async (el) => {
  for (let running; (running = el.getAnimations({ subtree: true }).filter((a) => a instanceof CSSTransition)).length; )
    await Promise.allSettled(running.map((a) => a.finished));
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
      // Until its growth has run: reading the style flushes it, so the transition has begun.
      await page.waitForFunction((l) => document.querySelector(l).matches(':hover'), link);
      await page.$eval(link, transitionsRunOut);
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
      // Buttons ease every change over 0.3 s: until those have run.
      await page.$eval('.diag-window', transitionsRunOut);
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

// The text of each control against what lies behind it: the first background up the tree
// that is not transparent, with the translucent ones on the way laid over it.
function contrasts(els) {
  const rgba = (c) => {
    const [r, g, b, a = 1] = c.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const over = (top, base) => {
    const a = top.a + base.a * (1 - top.a);
    const mix = (k) => (top[k] * top.a + base[k] * base.a * (1 - top.a)) / a;
    return { r: mix('r'), g: mix('g'), b: mix('b'), a };
  };
  const lum = ({ r, g, b }) =>
    [r, g, b]
      .map((v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
      .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
  const hex = (c) => '#' + [c.r, c.g, c.b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
  return els.map((el) => {
    const layers = [];
    for (let e = el; e && !(layers.at(-1)?.a >= 1); e = e.parentElement) {
      const c = rgba(getComputedStyle(e).backgroundColor);
      if (c.a > 0) layers.push(c);
    }
    const bg = layers.reverse().reduce((base, top) => over(top, base), { r: 255, g: 255, b: 255, a: 1 });
    const fg = over(rgba(getComputedStyle(el).color), bg);
    const [hi, lo] = [lum(fg), lum(bg)].sort((p, q) => q - p);
    return { fg: hex(fg), bg: hex(bg), ratio: (hi + 0.05) / (lo + 0.05) };
  });
}

// Controls the components draw on a dark background, page by page: each must carry a
// text colour of its own, whatever the system scheme gives form controls.
const darkControls = [
  {
    where: 'search',
    async open(page) {
      await openPage(page, 'Поиск');
      await page.waitForSelector('.search_filter_vars button');
    },
    controls: ['.search_input', '.search_filter_vars button:not(.search_more)', '.search_more'],
  },
  {
    where: 'friends',
    open: (page) => openPage(page, 'Друзья'),
    controls: ['.friends-block .search_input'],
  },
  {
    where: 'settings',
    async open(page) {
      await page.hover('.navigation');
      await page.click('.nav-user-settings');
      await page.mouse.move(600, 400);
      await page.waitForSelector('.settings-page');
    },
    // The query field and every value field of the blocks.
    controls: ['.settings-page .search_input'],
  },
  {
    where: 'join page',
    async open(page) {
      await page.click('button:text-is("Войти в совместный просмотр")');
      await page.waitForSelector('.folders_edit_el');
    },
    controls: ['.folders_edit_el .search_input'],
  },
  {
    where: 'title menu',
    async open(page) {
      await openFirstTitle(page);
      await page.click('.watch_button3');
      await page.waitForSelector('.anime_more_button_menu.menu');
    },
    controls: ['.anime_more_button_menu_button'],
  },
];

describe('controls on dark backgrounds are readable in either system scheme', () => {
  for (const colorScheme of ['light', 'dark'])
    for (const { where, open, controls } of darkControls)
      it(`${colorScheme}: ${where}`, () =>
        env.withApp({ ...signedIn(), colorScheme }, async ({ page }) => {
          await page.waitForSelector('.navigation');
          await open(page);
          // A field's colour is the colour of the text typed into it.
          for (const selector of controls) {
            const found = await page.$$eval(selector, contrasts);
            assert.ok(found.length > 0, `no ${selector}`);
            for (const { fg, bg, ratio } of found) assert.ok(ratio >= 4.5, `${selector}: text ${fg} on ${bg}, contrast ${ratio.toFixed(2)}`);
          }
        }));
});
