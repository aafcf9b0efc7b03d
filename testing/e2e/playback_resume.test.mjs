// Resuming in WebKitGTK: the title's resume button opens the player at the save, and the
// HLS video plays on from there. Several rounds, each at another point of the media and
// with the player left in between, since a resume that never got past its seek showed
// in some rounds only.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startDemo } from '../fake-service/demo.mjs';
import { STUDIO } from '../fake-service/routes/player.mjs';
import { startApp } from './harness.mjs';
import { click, clickIcon, find, mediaEvents, openFirstTitle, recordMedia, signIn, until, videoState } from './service.mjs';

const SECONDS = 30;
// Inside a piece, on a piece boundary, in the first piece, late, and the last point
// before the 5 s margin at the end.
const POINTS = [13, 8, 1, 19, 25, 6];
// A point inside the first (2 s) piece plays that piece from its start.
const PIECE = 2;
const startOf = (time) => (time < PIECE ? 0 : time);

let road;
let app;
before(async () => {
  road = await startDemo({ seconds: SECONDS });
  app = await startApp();
});
after(async () => {
  await app?.quit();
  await road?.close();
});

const two = (n) => String(n).padStart(2, '0');

let title;

// Home, then the first title's resume button with the user's only save: episode 3 at
// `time`. The player's own saves of the round before are dropped.
async function resumeAt(time) {
  road.svc.player.saves.length = 0;
  road.svc.log.clear();
  road.svc.data.saves.set('demo', [
    { ID: 1, anime_id: title.id, episode: { anime_id: title.id, number: 3 }, translation: STUDIO, time, duration: SECONDS, seq: 1 },
  ]);
  await clickIcon(app, '.titlebar', 'home');
  await app.waitFor('return !document.querySelector("video") && !document.querySelector(".loading-page") && !!document.querySelector(".navigation")');
  await openFirstTitle(app);
  await app.waitFor(`return document.querySelector('.watch_button')?.textContent.endsWith(${JSON.stringify(`3 эп. (00:${two(time)})`)})`);
  await click(app, '.watch_button');
}

// Signed in, with the first title's record, whichever test runs first.
async function ready() {
  if (title) return;
  await signIn(app);
  await recordMedia(app);
  const name = await openFirstTitle(app);
  title = road.svc.data.titles.find((t) => t.titles.russian === name);
}

test('each resume plays on from the saved point', async () => {
  await ready();
  for (const [round, time] of POINTS.entries()) {
    await resumeAt(time);

    let first;
    let last;
    await until(
      async () => {
        const v = (last = await videoState(app).catch(() => null));
        if (v?.error) assert.fail(`round ${round}: video error ${v.error}`);
        if (v && !v.paused && v.time > 0) first ??= v.time;
        return first !== undefined && v.time > startOf(time) + 1.5;
      },
      `round ${round}: playing on past ${startOf(time)} s`,
      30000,
    ).catch(async (e) => {
      const pieces = road.svc.log.find({ host: 'hls' }).map((r) => r.path.replace(/^\/hls\//, ''));
      assert.fail(`${e.message}: first at ${first}, now ${JSON.stringify(last)}, asked ${pieces.join(' ')}; media: ${await mediaEvents(app)}`);
    });
    assert.ok(first >= startOf(time) - 0.5 && first < startOf(time) + 2, `round ${round}: resumed at ${first}, the save is at ${time}`);
  }
});

const pieces = () => road.svc.log.find({ host: 'hls' }).map((r) => r.path.replace(/^\/hls\//, '')).join(' ');

// A real key press on the window, and a real click at a share of the timeline's width.
const press = (key) =>
  app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }] });
async function clickTimeline(share) {
  const bar = await find(app, '.timeline');
  const width = await app.script('return document.querySelector(".timeline").getBoundingClientRect().width');
  await app.cmd('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': bar }, x: Math.round(width * (share - 0.5)), y: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    }],
  });
  await app.cmd('DELETE', '/actions');
}

test('a seek back to before where a resumed episode started plays on from there', async () => {
  await ready();
  const RESUME = 20;
  // Each way back lands before the resume point, outside what is buffered.
  const ways = [
    ['the left arrow key', () => press('\uE012'), (from) => from - 10],
    ['the timeline', () => clickTimeline(0.3), () => SECONDS * 0.3],
    ['the replay_10 button', () => clickIcon(app, '.player_center', 'replay_10'), (from) => from - 10],
    // Paused, it shows the place and stays paused until played.
    ['the timeline while paused', () => clickTimeline(0.3), () => SECONDS * 0.3, true],
  ];
  for (const [way, seekBack, target, paused] of ways) {
    await resumeAt(RESUME);
    await until(async () => {
      const v = await videoState(app).catch(() => null);
      return v && !v.paused && v.time > RESUME + 2;
    }, `${way}: playing past ${RESUME + 2} s`, 30000);
    // The controls come back under the pointer, as a user's would.
    await app.cmd('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: 500, y: 300 }, { type: 'pointerMove', x: 510, y: 310 }] }],
    });
    await app.cmd('DELETE', '/actions');
    if (paused) {
      await press(' ');
      await until(async () => (await videoState(app))?.paused, `${way}: paused`);
    }
    const from = (await videoState(app)).time;
    await seekBack();
    const to = target(from);
    let last;
    if (paused) {
      await until(
        async () => {
          const v = (last = await videoState(app).catch(() => null));
          return v && v.paused && !v.seeking && v.ready >= 2 && Math.abs(v.time - to) < 2.5;
        },
        `${way}: showing ${to.toFixed(1)} s`,
        30000,
      ).catch(async (e) => assert.fail(`${e.message}: now ${JSON.stringify(last)}, asked ${pieces()}; media: ${await mediaEvents(app)}`));
      await press(' ');
    }
    await until(
      async () => {
        const v = (last = await videoState(app).catch(() => null));
        if (v?.error) assert.fail(`${way}: video error ${v.error}`);
        return v && !v.paused && !v.seeking && v.time > to + 1.5 && v.time < RESUME;
      },
      `${way}: playing on from ${to.toFixed(1)} s`,
      30000,
    ).catch(async (e) => assert.fail(`${e.message}: now ${JSON.stringify(last)}, asked ${pieces()}; media: ${await mediaEvents(app)}`));
    assert.equal(await app.script('return document.querySelector(".time_display").textContent.includes("загрузка")'), false, way);
  }
});

test('a translation with nothing to play in between keeps the place for the next one', async () => {
  await ready();
  const OTHER = 'AniDub';
  const { primary, kodik } = road.svc.player;
  road.svc.player.primary = (id, episode, translation) => (translation === OTHER ? [] : primary(id, episode, translation));
  road.svc.player.kodik = (id, episode, translation) => (translation === OTHER ? [] : kodik(id, episode, translation));
  try {
    const RESUME = 6;
    await resumeAt(RESUME);
    // Played on well past the resume point, so the place is not the page's resume point.
    await until(async () => (await videoState(app).catch(() => null))?.time > RESUME + 6, 'playing on past the resume point', 30000);
    const translations = async (title) => {
      await app.waitFor(`if (document.querySelector('.translation_row')) return true;
        const b = [...document.querySelectorAll('.player_bottom_button')].find((e) => e.textContent.endsWith('Озвучки'));
        if (!b) return false; b.click(); return false`, 15000).catch(() => {});
      await app.waitFor(`const r = [...document.querySelectorAll('.translation_row')].find((e) => e.querySelector('.menu_row_text > span').firstChild.textContent === ${JSON.stringify(title)});
        if (!r) return false; r.click(); return true`, 15000);
    };
    const at = (await videoState(app)).time;
    await translations(OTHER);
    await app.waitFor('return document.querySelector(".player_alert")?.textContent === "Видеоматериал не найден. Попробуйте сменить серию или озвучку."', 30000);
    road.svc.player.saves.length = 0;
    await translations(STUDIO);
    let last;
    let first;
    await until(
      async () => {
        const v = (last = await videoState(app).catch(() => null));
        if (v && !v.paused && !v.seeking && v.time > 0) first ??= v.time;
        return first !== undefined && v.time > first + 1;
      },
      'playing on',
      30000,
    ).catch((e) => assert.fail(`${e.message}: now ${JSON.stringify(last)}`));
    assert.ok(first >= at - 2.5 && first < at + 10, `went on at ${first}, was at ${at}`);
    assert.ok(road.svc.player.saves.every((s) => s.time >= at - 1), `saved ${road.svc.player.saves.map((s) => s.time)}`);
  } finally {
    Object.assign(road.svc.player, { primary, kodik });
  }
});
