// The catalogue road in the real binary: sign in through the sign-in screen, the home
// page's blocks from the fake service, then a title page with its episodes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { artifactsDir, click, clickIcon, colourCount, decodePng, find, screenshot, signIn, sleep, startRoad, type, until } from './service.mjs';

let road;
let app;
before(async () => {
  road = await startRoad({ media: false });
  app = await startApp();
});
after(async () => {
  await app?.quit();
  app?.home?.cleanup();
  await road?.close();
});


// A screenshot shows the last painted frame: let a few frames go by first.
async function painted(app) {
  await app.run('for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));');
  await sleep(300);
}

const BLOCKS = ['Сейчас смотрят', 'Доступно в 4К', 'Онгоинги', 'Лучшее'];

test('signed in, the home page shows its blocks, and a card opens its title page', async () => {
  await signIn(app);
  const me = road.svc.log.find({ host: 'main', method: 'GET', path: '/users/me' });
  assert.ok(me.some((e) => /^Bearer \S+/.test(e.headers.authorization ?? '')));

  // Every block answered (no loader left) and shows cards.
  await app.waitFor(`const t = [...document.querySelectorAll('.index-block-content')];
    return t.length === 4 && t.every((b) => b.children.length > 0)
      && document.querySelectorAll('.index-page-block-title .loader').length === 0`, 20000);
  // Each block is its title followed by its row of cards.
  const blocks = await app.script(`return [...document.querySelectorAll('.index-block-content')].map((b) => ({
      title: b.previousElementSibling?.firstChild?.textContent?.trim(),
      cards: [...b.querySelectorAll('.index-block-content-element-info-title')].map((e) => e.textContent) }))`);
  assert.deepEqual(blocks.map((b) => b.title), BLOCKS);
  // The first block holds the popular titles in the order the titles answer gives them;
  // the 4K block holds 4K titles only.
  const popular = new Set(road.svc.data.popular);
  const shown = blocks[0].cards;
  assert.deepEqual(shown, road.svc.data.titles.filter((t) => popular.has(t.id)).map((t) => t.titles.russian).slice(0, shown.length));
  const uhd = new Set(road.svc.data.titles.filter((t) => t.uhd).map((t) => t.titles.russian));
  assert.ok(blocks[1].cards.every((c) => uhd.has(c)));

  // Card pictures are CSS backgrounds from the media host: wait until it has served one
  // per distinct picture, so the screenshot shows them.
  const pictures = await app.script(`return new Set([...document.querySelectorAll('.index-block-content-element-image-img')]
    .map((e) => e.style.backgroundImage).filter(Boolean)).size`);
  assert.ok(pictures > 0);
  await until(() => new Set(road.svc.log.find({ host: 'media', method: 'GET', path: /^\/posters\// }).map((e) => e.path)).size >= pictures);
  await painted(app);
  const home = decodePng(await screenshot(app, join(artifactsDir(), 'home.png')));
  assert.ok(home.width >= 1000 && colourCount(home) > 20, 'the home page screenshot is more than a plain fill');

  // The third card of the first block: its title page, with the episodes the service lists.
  const title = road.svc.data.titles.find((t) => t.titles.russian === shown[2]);
  const id = title.id;
  await click(app, '.index-block-content .index-block-content-element:nth-child(3) .index-block-content-element-info');
  await app.waitFor(`return document.querySelector('.title-content-title')?.textContent === ${JSON.stringify(title.titles.russian)}`);
  await app.waitFor('return document.querySelectorAll(".immersive-list-anime-page-episodes-episode").length > 0', 15000);
  const episodes = await app.script(
    'return [...document.querySelectorAll(".immersive-list-anime-page-episodes-episode-title")].map((e) => e.textContent)',
  );
  assert.deepEqual(episodes, road.svc.data.episodes.get(id).map((e) => `${e.number} эпизод`));
  assert.equal(await app.script('return document.querySelector(".title-content-tags-uhd").textContent'), title.uhd ? '4K' : 'HD');
  // Settled: the poster drawn, its colour behind the page, no episode loader left.
  await app.waitFor(`const i = document.querySelector('.immersive-list-anime-poster');
    return i && i.complete && i.naturalWidth > 0 && !!document.querySelector('.immersive-list-bg')?.style.background
      && !document.querySelector('.immersive-list-anime-page-episodes-loader')`);
  await painted(app);
  const page = decodePng(await screenshot(app, join(artifactsDir(), 'title.png')));
  assert.ok(colourCount(page) > 20, 'the title page screenshot is more than a plain fill');
});

test('under the light desktop theme the search field draws typed text light on its dark fill', async () => {
  // Form controls follow the system scheme, and the default GTK theme is a light one.
  assert.equal(await app.script('return matchMedia("(prefers-color-scheme: light)").matches'), true);
  await clickIcon(app, '.navigation', 'search');
  await find(app, '.search_input');
  await type(app, '.search_input', 'mmmmmmmm');
  const colour = await app.script('return getComputedStyle(document.querySelector(".search_input")).color');
  const [r, g, b] = colour.match(/[\d.]+/g).map(Number);
  assert.ok(Math.min(r, g, b) > 200, `typed text in ${colour}`);

  // And on screen, once the side bar has folded away from the field's start: bright letters.
  await app.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: 900, y: 500 }] }],
  });
  await app.waitFor('return document.querySelector(".navigation").getBoundingClientRect().width < 60');
  await painted(app);
  const shot = decodePng(await screenshot(app, join(artifactsDir(), 'search-field.png')));
  const box = await app.script(`const r = document.querySelector('.search_input').getBoundingClientRect(), k = devicePixelRatio;
    return { x: Math.round(r.left * k), y: Math.round(r.top * k), width: Math.round(r.width * k), height: Math.round(r.height * k) }`);
  let bright = 0;
  for (let y = box.y; y < box.y + box.height; y++)
    for (let x = box.x; x < box.x + box.width; x++) {
      const i = (y * shot.width + x) * shot.channels;
      if (Math.min(shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]) > 150) bright++;
    }
  assert.ok(bright > 50, `${bright} bright pixels in the field`);
});
