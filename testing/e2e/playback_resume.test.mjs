// Resuming in WebKitGTK: the title's resume button opens the player at the save, and the
// HLS video plays on from there. Several rounds, each at another point of the media and
// with the player left in between, since a resume that never got past its seek showed
// in some rounds only.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startDemo } from '../fake-service/demo.mjs';
import { STUDIO } from '../fake-service/routes/player.mjs';
import { startApp } from './harness.mjs';
import { click, clickIcon, mediaEvents, openFirstTitle, recordMedia, signIn, until, videoState } from './service.mjs';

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

test('each resume plays on from the saved point', async () => {
  await signIn(app);
  await recordMedia(app);
  const name = await openFirstTitle(app);
  const title = road.svc.data.titles.find((t) => t.titles.russian === name);
  for (const [round, time] of POINTS.entries()) {
    // The user's only save: this title's episode 3 at `time`. The player's own saves of
    // the round before are dropped.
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
