// The outside player's page in WebKitGTK: the embedded player, once the user has clicked
// in it, still cannot put another page in place of the client.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { click, clickText, find, signIn, sleep, startRoad } from './service.mjs';

let road;
let app;
before(async () => {
  road = await startRoad({ media: { qualities: [480], seconds: 12 } });
  app = await startApp();
});
after(async () => {
  await app?.quit();
  app?.home?.cleanup();
  await road?.close();
});

test('the embedded player cannot navigate the window away from the client', async () => {
  await signIn(app);
  const card = '.index-block-content .index-block-content-element:nth-child(1) .index-block-content-element-info';
  await click(app, card, 20000);
  await app.waitFor(`return document.querySelectorAll('.immersive-list-anime-page-episodes-episode').length > 0
    && !document.querySelector('.immersive-list-anime-page-episodes-loader')`);
  await clickText(app, '.immersive-list-anime-page-episodes-episode-title', '1 эпизод');
  await click(app, '.settings_button', 20000);
  await clickText(app, '.menu_row', 'Остальное');
  await clickText(app, '.menu_row', 'Сменить плеер на Kodik');

  await find(app, 'iframe.iframe_player', 20000);
  const frame = await app.cmd('POST', '/element', { using: 'css selector', value: 'iframe.iframe_player' });
  const home = await app.cmd('GET', '/url');
  await app.cmd('POST', '/frame', { id: frame });
  try {
    await app.waitFor('return document.readyState === "complete" && !!document.querySelector("p")');
    // Its own fullscreen button keeps working.
    assert.equal(await app.script('return document.fullscreenEnabled'), true);
    await app.script(
      `document.body.style.minHeight = '100vh';
       document.addEventListener('click', () => { try { window.top.location.href = arguments[0]; } catch {} });`,
      `${road.hls.url}/embed/kodik?id=away`,
    );
    // A real click: the user activation that lets a frame navigate the window it sits in.
    const p = await app.cmd('POST', '/element', { using: 'css selector', value: 'p' });
    await app.cmd('POST', `/element/${Object.values(p)[0]}/click`, {});
  } finally {
    await app.cmd('POST', '/frame', { id: null });
  }
  await sleep(1500);
  assert.equal(await app.cmd('GET', '/url'), home);
  assert.equal(await app.script('return document.querySelectorAll("iframe.iframe_player").length'), 1);
});
