// Playback in WebKitGTK: an episode row opens the player, whose source is an HLS
// playlist on the TLS media host; the picture moves and shows in a screenshot.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp, webProcesses } from './harness.mjs';
import { artifactsDir, click, clickIcon, clickText, find, colourCount, decodePng, mediaEvents, openFirstTitle, recordMedia, screenshot, signIn, sleep, startRoad, until, videoState } from './service.mjs';

let road;
let app;
before(async () => {
  road = await startRoad({ media: { qualities: [480, 720], seconds: 12 } });
  app = await startApp();
});
after(async () => {
  await app?.quit();
  app?.home?.cleanup();
  await road?.close();
});

// The web process loads the decoders and the demuxer an episode needs once a page opens
// from which one can start (the title page), before any media plays, so the first episode
// after a launch does not wait for them; the sign-in screen and the home page leave them
// out, as a session that plays nothing never needs them. The media framework's plugin
// registry is kept in the user's cache folder for the next launch.
const MEDIA_PLUGINS = ['/libgstlibav.so', '/libgstisomp4.so', '/libgstaudioparsers.so'];
const pluginsLoaded = () => {
  const maps = webProcesses(app.env).map((pid) => readFileSync(`/proc/${pid}/maps`, 'latin1')).join('');
  return MEDIA_PLUGINS.filter((lib) => maps.includes(lib));
};
test('the web process loads the media plugins when a title page opens, not at start', async () => {
  await app.waitFor('return document.readyState === "complete"', 20000);
  const loaded = Date.now();
  await signIn(app);
  await find(app, '.index-block-content .index-block-content-element', 20000);
  // Well past the second after the page's load at which they once came.
  await sleep(loaded + 3000 - Date.now());
  assert.deepEqual(pluginsLoaded(), [], 'on the sign-in screen and the home page');
  await openFirstTitle(app);
  assert.equal(await app.script('return document.querySelectorAll("video, audio").length'), 0);
  await until(() => pluginsLoaded().length === MEDIA_PLUGINS.length, 'the media plugins in a web process', 20000);
  await until(() => existsSync(join(app.env.XDG_CACHE_HOME ?? join(app.env.HOME, '.cache'), 'gstreamer-1.0/registry.x86_64.bin')), 'the kept registry', 20000);
  await clickIcon(app, '.titlebar', 'home');
  await find(app, '.index-block-content .index-block-content-element', 20000);
});

// The player starts its source once the lists have arrived, long after the click that
// opened it; the web view must let media with sound start without a click of its own.
test('media with sound starts with no click on the page', async () => {
  await app.waitFor('return document.readyState === "complete"', 20000);
  const outcome = await app.run(`
    // One second of a 440 Hz tone as 8 kHz 16-bit WAV.
    const rate = 8000;
    const bytes = new DataView(new ArrayBuffer(44 + rate * 2));
    const text = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
    text(0, 'RIFF'); bytes.setUint32(4, 36 + rate * 2, true); text(8, 'WAVEfmt ');
    bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true); bytes.setUint16(22, 1, true);
    bytes.setUint32(24, rate, true); bytes.setUint32(28, rate * 2, true); bytes.setUint16(32, 2, true); bytes.setUint16(34, 16, true);
    text(36, 'data'); bytes.setUint32(40, rate * 2, true);
    for (let i = 0; i < rate; i++) bytes.setInt16(44 + i * 2, Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), true);
    const sound = new Audio(URL.createObjectURL(new Blob([bytes.buffer], { type: 'audio/wav' })));
    try {
      await sound.play();
      sound.pause();
      return 'played';
    } catch (e) {
      return e.name;
    }`);
  assert.equal(outcome, 'played');
});

test('an episode plays its HLS source from the TLS media host', async () => {
  if (await app.script('return !!document.querySelector(".auth_container")')) await signIn(app);
  const card = '.index-block-content .index-block-content-element:nth-child(1) .index-block-content-element-info';
  await find(app, card, 20000);
  const name = await app.script(`return document.querySelector('${card} .index-block-content-element-info-title').textContent`);
  await click(app, card);
  await app.waitFor(`return document.querySelector('.title-content-title')?.textContent === ${JSON.stringify(name)}`);
  await app.waitFor(`return document.querySelectorAll('.immersive-list-anime-page-episodes-episode').length > 0
    && !document.querySelector('.immersive-list-anime-page-episodes-loader')`);
  await recordMedia(app);
  await clickText(app, '.immersive-list-anime-page-episodes-episode-title', '1 эпизод');

  // The best quality of the studio's list, loaded over TLS, and time moving on.
  await app
    .waitFor('const v = document.querySelector("video"); return v && v.currentTime > 1 && !v.paused', 30000)
    .catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await videoState(app))}, media host ${road.svc.log.find({ host: 'hls' }).map((e) => e.path).join(' ')}; media: ${await mediaEvents(app)}`));
  const first = await videoState(app);
  await app.waitFor(`return document.querySelector('video').currentTime > ${first.time + 1}`, 10000);
  const now = await videoState(app);
  assert.equal(now.error, null);
  assert.equal(now.height, 720);
  const asked = road.svc.log.find({ host: 'hls' }).map((e) => e.path);
  // The episode's own media: every episode lies in a folder of its own on the host.
  assert.ok(asked.some((p) => /^\/episodes\/\d+-1-\w+\/hls\/720\/index\.m3u8$/.test(p)), `${asked}`);
  assert.ok(asked.some((p) => /^\/episodes\/\d+-1-\w+\/hls\/720\/seg000\.ts$/.test(p)), `${asked}`);
  assert.ok(road.svc.log.find({ host: 'main', path: /^\/kodik\/additional\/\d+\/1$/ }).length > 0);

  // A frame on screen: the test picture's colour bars are many colours, a black video is one.
  const png = await screenshot(app, join(artifactsDir(), 'player.png'));
  const shot = decodePng(png);
  const box = await app.script(`const r = document.querySelector('video').getBoundingClientRect();
    return { x: Math.round(r.x * devicePixelRatio), y: Math.round(r.y * devicePixelRatio),
             width: Math.round(r.width * devicePixelRatio), height: Math.round(r.height * devicePixelRatio) }`);
  const middle = { x: box.x + box.width / 4, y: box.y + box.height / 4, width: box.width / 2, height: box.height / 2 };
  const colours = colourCount(shot, { x: Math.round(middle.x), y: Math.round(middle.y), width: Math.round(middle.width), height: Math.round(middle.height) });
  assert.ok(colours > 8, `the video area shows a picture (${colours} colours)`);
});

// After the end: a click on the timeline and Space play on from the clicked point, and
// another quality then plays on with the time display and the play button following it.
test('after the end, the timeline, Space and another quality play on', async () => {
  const shown = () =>
    app.script(`const v = document.querySelector('video');
      return { time: v.currentTime, paused: v.paused, height: v.videoHeight, display: document.querySelector('.time_display')?.textContent,
        icon: document.querySelector('.player_center .center_button:not(.jump)')?.textContent ?? null }`);
  const follows = async (what) => {
    await app.waitFor(`const v = document.querySelector('video'); return !v.paused && v.currentTime > 0
      && document.querySelector('.time_display')?.textContent.startsWith('00:' + String(Math.floor(v.currentTime + 0.5)).padStart(2, '0'))`, 10000)
      .catch(async (e) => assert.fail(`${what}: ${e.message}: ${JSON.stringify(await shown())}; media: ${await mediaEvents(app)}`));
    const s = await shown();
    assert.equal(s.icon, 'pause', `${what}: ${JSON.stringify(s)}`);
  };
  await app.waitFor('return document.querySelector("video")?.ended', 30000);
  await click(app, '.timeline');
  await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: ' ' }, { type: 'keyUp', value: ' ' }] }] });
  await follows('after Space');
  const at = (await shown()).time;
  assert.ok(at >= 5 && at < 12, `played on from the middle, at ${at}`);
  await click(app, '.settings_button');
  await clickText(app, '.menu_row', 'Качество');
  await app.script(`[...document.querySelectorAll('.quality_row')].find((e) => e.textContent.includes('480p')).click()`);
  await app.waitFor('return document.querySelector("video").videoHeight === 480', 20000);
  await follows('after 480p');
  assert.ok((await shown()).time >= 5, `480p went on from ${at} s`);
});

