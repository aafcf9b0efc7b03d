import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';

import { mediaUrls, pieceFiles, playlist } from '../fake-service/hlsMedia.mjs';
import { openBed, setUp, waitPlaying } from './player-harness.mjs';
import { waitFor } from './service.mjs';

let env;
let defaults;
before(async () => {
  env = await setUp();
  defaults = { ...env.svc.player };
});
after(async () => {
  await env?.close();
});
afterEach(() => {
  Object.assign(env.svc.player, defaults, { saves: [], reports: [] });
  env.hls.offline = false;
  env.svc.faults.clear();
  env.svc.log.clear();
});

const STUDIO = 'MorVale Studio';
const NETWORK_EMPTY = 0; // HTMLMediaElement.NETWORK_EMPTY
const title = (id) => env.svc.data.titles.find((t) => t.id === id);
const media = () => mediaUrls(env.hls.url);
const common = async (bed) => (await bed.state()).common.common;
const only = (list) => () => list;

async function withBed(options, fn) {
  const bed = await openBed(env, options);
  try {
    await fn(bed);
  } catch (e) {
    console.log(bed.logs.slice(-40).join('\n'));
    throw e;
  } finally {
    await bed.close();
  }
}

const open = (bed, id, props) => bed.page.evaluate(([t, p]) => window.__bed.open(t, p), [title(id), props]);
const chooseQuality = (bed, quality) =>
  bed.page.evaluate((q) => {
    const { store, actions } = window.__bed;
    const record = store.getState().common.common.currentQualities.find((s) => s.quality === q);
    store.dispatch(actions.setCurrentQuality(record));
  }, quality);
const setOnline = (bed) => bed.page.evaluate(() => window.__bed.store.dispatch(window.__bed.actions.setInternetInfo({ ip: '127.0.0.1' })));
// Resolves once the page has had the answer to each request whose path ends so (or saw it
// fail), and its handlers have run: a check that something did not happen waits for the
// held answers themselves rather than a fixed time a loaded machine can outlast.
function answersReached(bed, ...paths) {
  const seen = (r) => paths.findIndex((p) => new URL(r.url()).pathname.endsWith(p));
  const left = new Set(paths.map((_, i) => i));
  return new Promise((resolve) => {
    const onEnd = (r) => {
      left.delete(seen(r));
      if (left.size) return;
      bed.page.off('requestfinished', onEnd);
      bed.page.off('requestfailed', onEnd);
      resolve();
    };
    bed.page.on('requestfinished', onEnd);
    bed.page.on('requestfailed', onEnd);
  }).then(() => bed.page.evaluate(() => new Promise((r) => setTimeout(r, 100))));
}
const videoTime = (bed) => bed.page.evaluate(() => document.querySelector('video').currentTime);

describe('playback', () => {
  it('plays the best source of the first episode, then switches quality through the menu', () =>
    withBed({}, async (bed) => {
      const { page } = bed;
      await open(bed, 1);
      await waitPlaying(page);
      assert.equal((await bed.video()).height, 720);
      const s = await common(bed);
      assert.equal(s.currentEpisode.number, 1);
      assert.equal(s.currentTranslation.title, STUDIO);
      assert.deepEqual(s.currentQualities.map((q) => q.quality), [720, 480]);
      await page.mouse.move(500, 300);
      await page.click('.settings_button');
      await page.click('.menu_row:has-text("Качество")');
      await page.click('.quality_row:has-text("480p")');
      await page.waitForFunction(() => document.querySelector('video').videoHeight === 480, null, { timeout: 20000 });
      await waitPlaying(page);
      assert.equal((await common(bed)).currentQuality.quality, 480);
      assert.equal(await page.locator('.settings').count(), 0);
    }));

  it('plays an MP4 source, and HLS again after it', () =>
    withBed({}, async (bed) => {
      env.svc.player.primary = only([
        { quality: 720, src: media().hls(720) },
        { quality: 480, src: media().mp4() },
      ]);
      await open(bed, 1);
      await waitPlaying(bed.page);
      await chooseQuality(bed, 480);
      await bed.page.waitForFunction((u) => document.querySelector('video').currentSrc === u, media().mp4());
      await waitPlaying(bed.page, 0, 1);
      assert.equal((await bed.video()).height, 360);
      // The element stays with the file: the stopped HLS instance loads nothing more.
      const before = env.svc.log.find({ host: 'hls', path: /\.ts$/ }).length;
      await waitPlaying(bed.page, 1, 1);
      assert.equal(env.svc.log.find({ host: 'hls', path: /\.ts$/ }).length, before);
      await chooseQuality(bed, 720);
      await bed.page.waitForFunction(() => document.querySelector('video').currentSrc.startsWith('blob:'));
      await bed.page.waitForFunction(() => document.querySelector('video').videoHeight === 720, null, { timeout: 20000 });
      await waitPlaying(bed.page);
    }));

  it('plays a stream whose sound is a separate rendition, loading that rendition', () =>
    withBed({}, async (bed) => {
      env.svc.player.primary = only([{ quality: 480, src: media().withAudio(480) }]);
      await open(bed, 1);
      await waitPlaying(bed.page);
      const soundPieces = () => env.svc.log.find({ host: 'hls', path: /\.ts$/ }).filter((e) => e.query === 'track=audio');
      await waitFor(() => soundPieces().length > 0);
      assert.equal(env.svc.log.find({ host: 'hls', path: '/hls/480/audio.m3u8' }).length, 1);
    }));

  it('resumes episode 5 at 10:00 from the page parameter', () =>
    withBed({}, async (bed) => {
      await open(bed, 2, { watch_save: { animeId: 2, episode: 5, time: 600 } });
      await waitPlaying(bed.page, 600, 0.2);
      const s = await common(bed);
      assert.equal(s.currentEpisode.number, 5);
      assert.ok((await videoTime(bed)) < 620);
      const asked = env.svc.log.find({ host: 'main', method: 'GET', path: /^\/kodik\/additional\// }).map((e) => e.path);
      assert.deepEqual(asked, ['/kodik/additional/2/5']);
    }));

  it('shows the not-found message when no source is found', () =>
    withBed({}, async (bed) => {
      env.svc.player.primary = only([]);
      env.svc.player.kodik = only([]);
      await open(bed, 1);
      await bed.page.waitForSelector('.player_alert:has-text("Видеоматериал не найден. Попробуйте сменить серию или озвучку.")');
      assert.deepEqual((await common(bed)).currentQualities, []);
    }));
});

// The times of the saves the next progress tick sends (the page's clock installed).
async function savedAfterTick(bed) {
  env.svc.player.saves.length = 0;
  await bed.page.clock.fastForward(14_100);
  for (let i = 0; i < 50 && !env.svc.player.saves.length; i++) await new Promise((r) => setTimeout(r, 40));
  return env.svc.player.saves.map((s) => s.time);
}

describe('page steps', () => {
  // Each source names its title and episode, so the media host's log tells what started.
  const tagged = (id, episode) => [{ quality: 720, src: `${media().hls(720)}?for=${id}-${episode}` }];
  const started = () => env.svc.log.find({ host: 'hls', path: '/hls/720/index.m3u8' }).map((e) => e.query);
  const asked = () => env.svc.log.find({ host: 'main', method: 'GET', path: /^\/kodik\/additional\// }).map((e) => e.path);
  const setEpisode = (bed, number) =>
    bed.page.evaluate((n) => {
      const { store, actions } = window.__bed;
      const ep = store.getState().common.common.currentEpisodes.find((e) => e.number === n);
      store.dispatch(actions.setCurrentEpisode(ep));
    }, number);

  it('opens on the episode asked for: nothing of the title or episode held from before starts', () =>
    withBed({}, async (bed) => {
      await setOnline(bed);
      env.svc.player.primary = (id, episode) => tagged(id, episode);
      env.svc.player.kodik = only([]);
      await open(bed, 1);
      await waitPlaying(bed.page);
      await bed.page.evaluate(() => window.__bed.leave());
      env.svc.log.clear();
      // Another title, resumed at its episode 5.
      await open(bed, 2, { watch_save: { animeId: 2, episode: 5, time: 30 } });
      await waitPlaying(bed.page, 30, 0.2);
      assert.deepEqual(asked(), ['/kodik/additional/2/5']);
      assert.deepEqual(started(), ['for=2-5']);
      await bed.page.evaluate(() => window.__bed.leave());
      env.svc.log.clear();
      // The same title again from its episode 3 row: chosen on the held list.
      await open(bed, 2, { watch_save: { animeId: 2, episode: 3, time: 0 } });
      await waitPlaying(bed.page);
      assert.deepEqual(asked(), ['/kodik/additional/2/3']);
      assert.deepEqual(started(), ['for=2-3']);
      assert.deepEqual(env.svc.log.find({ host: 'main', path: /^\/episodes\/anime\// }), []);
      assert.equal((await common(bed)).currentEpisode.number, 3);
    }));

  it('resumes 1:30:00 into a 2-hour source, and 5 s before the end of one shorter than its resume point', () =>
    withBed({ clock: true }, async (bed) => {
      await setOnline(bed);
      // Episode 4 comes as a multi-variant playlist, whose length is known only with its first level.
      const src = (episode) => (episode === 4 ? media().variants(60) : media().looped(240, episode === 5 ? 7200 : 60));
      env.svc.player.primary = (id, episode) => [{ quality: 240, src: src(episode) }];
      env.svc.player.kodik = only([]);
      await open(bed, 2, { watch_save: { animeId: 2, episode: 5, time: 5400 } });
      await waitPlaying(bed.page, 5400, 0.5, 30000);
      assert.equal(Math.round((await bed.video()).duration), 7200);
      assert.ok((await videoTime(bed)) < 5420);
      // The next save keeps the resume point instead of overwriting it with a capped one.
      await bed.page.clock.fastForward(14_100);
      for (let i = 0; i < 50 && !env.svc.player.saves.length; i++) await new Promise((r) => setTimeout(r, 40));
      const [save] = env.svc.player.saves;
      assert.ok(save.time >= 5400 && save.time < 5420, `saved ${save.time}`);
      assert.equal(save.duration, 7200);
      for (const episode of [3, 4]) {
        await bed.page.evaluate(() => window.__bed.leave());
        await open(bed, 2, { watch_save: { animeId: 2, episode, time: 754 } });
        await waitPlaying(bed.page, 55, 0.5, 30000);
        const s = await common(bed);
        assert.equal(s.currentEpisode.number, episode);
        assert.ok((await videoTime(bed)) < 60);
        assert.equal(s.playerMessage ?? '', '');
      }
    }));

  it('a quality or translation switch goes on from 1:30:00, and no save goes back before it', () =>
    withBed({ clock: true }, async (bed) => {
      await setOnline(bed);
      env.svc.player.primary = (id, episode, translation) =>
        [480, 240].map((quality) => ({ quality, src: `${media().looped(quality, 7200)}&tr=${encodeURIComponent(translation)}` }));
      env.svc.player.kodik = only([]);
      await open(bed, 2, { watch_save: { animeId: 2, episode: 5, time: 5400 } });
      await waitPlaying(bed.page, 5400, 0.5, 30000);
      // 480p, then 240p from the quality menu, then another translation's best, 480p again.
      const switches = [
        ['240p', () => chooseQuality(bed, 240), 240],
        ['another translation', () => bed.page.evaluate(() => {
          const { store, actions } = window.__bed;
          store.dispatch(actions.setCurrentTranslation({ title: 'AniDub', note: 'voice' }));
        }), 480],
      ];
      for (const [what, change, height] of switches) {
        const at = await videoTime(bed);
        await change();
        await bed.page.waitForFunction((h) => document.querySelector('video').videoHeight === h, height, { timeout: 20000 });
        await waitPlaying(bed.page, Math.floor(at) - 1, 0.5, 20000).catch(async (e) => assert.fail(`${what}: ${e.message}, at ${await videoTime(bed)}`));
        const now = await videoTime(bed);
        assert.ok(now >= at - 2 && now < at + 20, `${what}: went on at ${now}, was at ${at}`);
        const times = await savedAfterTick(bed);
        assert.ok(times.length === 1 && times[0] >= 5400 && times[0] < 5440, `${what}: saved ${times}`);
      }
    }));

  it('a quality or translation with nothing to play keeps the place: the quality plays on, the next choice goes on from it', () =>
    withBed({ clock: true }, async (bed) => {
      await setOnline(bed);
      env.svc.player.primary = (id, episode, translation) =>
        translation === 'AniDub'
          ? []
          : [{ quality: 1080, src: 'only_auth' }, { quality: 480, src: `${media().looped(480, 7200)}&tr=${encodeURIComponent(translation)}` }];
      env.svc.player.kodik = only([]);
      // No resume point: the place is where the user went, 30 s in.
      await open(bed, 2);
      await waitPlaying(bed.page, 0, 0.5, 30000);
      for (let i = 0; i < 3; i++) await bed.page.keyboard.press('ArrowRight');
      await waitPlaying(bed.page, 30, 0.5, 30000);
      const translation = (t) =>
        bed.page.evaluate((title) => {
          const { store, actions } = window.__bed;
          store.dispatch(actions.setCurrentTranslation({ title, note: 'voice' }));
        }, t);

      // The registered-only row of the quality menu: its message, and the video plays on.
      await chooseQuality(bed, 1080);
      await bed.page.waitForSelector('.player_alert:has-text("Видеоматериал доступен только для зарегистрированных пользователей.")');
      const before = await videoTime(bed);
      await waitPlaying(bed.page, before + 0.2, 0, 10000);
      await chooseQuality(bed, 480);
      await waitPlaying(bed.page, before, 0.5, 20000);

      // A translation with no source, then the first one again: it goes on at the place.
      const at = await videoTime(bed);
      await translation('AniDub');
      await bed.page.waitForSelector('.player_alert:has-text("Видеоматериал не найден. Попробуйте сменить серию или озвучку.")');
      await translation(STUDIO);
      await waitPlaying(bed.page, Math.floor(at) - 1, 0.5, 20000).catch(async (e) => assert.fail(`${e.message}, at ${await videoTime(bed)}`));
      const now = await videoTime(bed);
      assert.ok(now >= at - 2 && now < at + 20, `went on at ${now}, was at ${at}`);
      const times = await savedAfterTick(bed);
      assert.ok(times.length === 1 && times[0] >= at - 2, `saved ${times}, the place was ${at}`);
    }));

  it('opened with the title id alone, as a history row before the titles arrive, fetches the title and resumes', () =>
    withBed({}, async (bed) => {
      await setOnline(bed);
      env.svc.faults.add({ host: 'main', path: '/anime/ids', delayMs: 1500, times: 1 });
      await bed.page.evaluate(() => window.__bed.open(null, { id: 2, watch_save: { animeId: 2, episode: 5, time: 30 } }));
      await waitPlaying(bed.page, 30, 0.2);
      const s = await common(bed);
      assert.equal(s.currentAnime.id, 2);
      assert.equal(s.currentEpisode.number, 5);
      assert.deepEqual(asked(), ['/kodik/additional/2/5']);
    }));

  it('an episode without sources stops the previous one and reports nothing until a source plays', () =>
    withBed({ clock: true }, async (bed) => {
      await setOnline(bed);
      env.svc.player.primary = (id, episode) => (episode === 1 ? tagged(id, episode) : []);
      env.svc.player.kodik = only([]);
      await open(bed, 1);
      await waitPlaying(bed.page, 0, 1);
      await setEpisode(bed, 2);
      await bed.page.waitForSelector('.player_alert:has-text("Видеоматериал не найден. Попробуйте сменить серию или озвучку.")');
      const v = await bed.page.evaluate(() => {
        const e = document.querySelector('video');
        return { src: e.getAttribute('src'), network: e.networkState, ready: e.readyState, paused: e.paused };
      });
      assert.deepEqual(v, { src: null, network: NETWORK_EMPTY, ready: 0, paused: true });
      env.svc.player.saves.length = 0;
      await bed.page.clock.fastForward(14_100);
      await bed.page.clock.fastForward(14_100);
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(env.svc.player.saves, []);
      assert.deepEqual(await bed.page.evaluate(() => window.__bed.frames.length), 0);
    }));

  // The first media source tells of its opening only once a piece is going into one of
  // its buffers, and takes no length before, as when the playlist came in before the source
  // opened and the piece's first part after, an order a busy machine can give: the
  // library's own handling of the opening then fails.
  const openDuringFirstAppend = () => {
    const Base = window.MediaSource;
    const length = Object.getOwnPropertyDescriptor(Base.prototype, 'duration');
    let first = null;
    let sent = false;
    window.MediaSource = class extends Base {
      constructor() {
        super();
        if (first) return;
        first = this;
        // Added before the library's listener, so the library sees only the one sent below.
        this.addEventListener('sourceopen', (e) => e.isTrusted && e.stopImmediatePropagation());
        Object.defineProperty(this, 'duration', {
          get: () => length.get.call(this),
          set: (value) => sent && length.set.call(this, value),
        });
      }
    };
    const append = SourceBuffer.prototype.appendBuffer;
    SourceBuffer.prototype.appendBuffer = function (data) {
      append.call(this, data);
      if (sent || !first || ![...first.sourceBuffers].includes(this)) return;
      sent = true;
      queueMicrotask(() => first.dispatchEvent(new Event('sourceopen')));
    };
  };

  it('plays on past the first piece when the source opens while that piece goes into the buffer', () =>
    withBed({ init: openDuringFirstAppend }, async (bed) => {
      await setOnline(bed);
      await open(bed, 1);
      await waitPlaying(bed.page, 0, 3);
    }));

  it('keeps the chosen speed and volume for later sources and episodes, and the menu shows it', () =>
    withBed({ storage: { volume: '40' } }, async (bed) => {
      const { page } = bed;
      await setOnline(bed);
      await open(bed, 1);
      await waitPlaying(page);
      await page.mouse.move(500, 300);
      await page.click('.settings_button');
      await page.click('.menu_row:has-text("Скорость воспроизведения")');
      await page.locator('.settings.speed .menu_row', { hasText: /^2$/ }).click();
      await chooseQuality(bed, 480);
      await page.waitForFunction(() => document.querySelector('video').videoHeight === 480, null, { timeout: 20000 });
      await setEpisode(bed, 2);
      await page.waitForFunction(() => window.__bed.store.getState().common.common.currentEpisode.number === 2);
      await waitPlaying(page);
      assert.deepEqual(await page.evaluate(() => [document.querySelector('video').playbackRate, document.querySelector('video').volume]), [2, 0.4]);
      await page.mouse.move(500, 310);
      await page.click('.settings_button');
      await page.click('.menu_row:has-text("Скорость воспроизведения")');
      assert.equal(await page.textContent('.menu_row.active'), '2');
    }));

  it('drops what answers after the player has been left, and a late list of an earlier episode', () =>
    withBed({}, async (bed) => {
      await setOnline(bed);
      env.svc.player.primary = (id, episode) => tagged(id, episode);
      env.svc.player.kodik = only([]);
      env.svc.faults.add({ host: 'main', path: '/kodik/additional/1/1', delayMs: 1500, times: 1 });
      env.svc.faults.add({ host: 'main', path: '/skips/find/1/1', delayMs: 1500, times: 1 });
      const held = answersReached(bed, '/kodik/additional/1/1', '/skips/find/1/1');
      await open(bed, 1);
      await bed.page.waitForFunction(() => window.__bed.store.getState().common.common.currentEpisode?.number === 1);
      await bed.page.evaluate(() => window.__bed.leave());
      await held;
      const left = await common(bed);
      assert.equal(left.currentQuality ?? null, null);
      assert.deepEqual(left.skips ?? [], []);
      assert.deepEqual(started(), []);
      assert.deepEqual(await bed.page.evaluate(() => window.__bed.store.getState().videos.videos.tasksToCancel), []);
      assert.deepEqual((await bed.calls()).filter((c) => c.cmd === 'update_rich_presence'), []);

      // Episode 1's list answers after episode 2 was chosen: episode 2 plays, its marks stay.
      env.svc.faults.add({ host: 'main', path: '/kodik/additional/1/1', delayMs: 1500, times: 1 });
      const late = answersReached(bed, '/kodik/additional/1/1');
      await open(bed, 1);
      await bed.page.waitForFunction(() => window.__bed.store.getState().common.common.currentEpisode?.number === 1);
      await setEpisode(bed, 2);
      await waitPlaying(bed.page, 0, 0.3);
      await late;
      await waitPlaying(bed.page, 0, 0.3);
      assert.deepEqual(started(), ['for=1-2']);
      const s = await common(bed);
      assert.equal(s.currentQuality.src.endsWith('for=1-2'), true);
      assert.ok(s.skips.length === 1 && s.skips[0].id.startsWith('1-2-'));
      // The stop request names the title by its id too.
      const stops = await bed.page.evaluate(() => window.__bed.store.getState().videos.videos.tasksToCancel);
      assert.deepEqual(stops.map((c) => c.anime_id), [1]);
      assert.ok(stops[0].title.includes('2 эп.'));
    }));

  it('clears the skip marks as soon as the episode changes', () =>
    withBed({}, async (bed) => {
      await setOnline(bed);
      await open(bed, 1);
      await bed.page.waitForFunction(() => window.__bed.store.getState().common.common.skips?.length === 1);
      env.svc.faults.add({ host: 'main', path: '/skips/find/1/2', delayMs: 1500, times: 1 });
      await setEpisode(bed, 2);
      assert.deepEqual((await common(bed)).skips, []);
      await bed.page.waitForFunction(() => window.__bed.store.getState().common.common.skips?.[0]?.id === '1-2-0', null, { timeout: 5000 });
    }));

  it('online, an empty list gives the not-found message and never reads the cached list', () =>
    withBed({ files: { 'video_sources.json': [{ anime_id: 1, episode: 1, translation: STUDIO, data: [{ quality: 480, src: media().hls(480) }] }] } }, async (bed) => {
      await setOnline(bed);
      env.svc.player.primary = only([]);
      env.svc.player.kodik = only([]);
      await open(bed, 1);
      await bed.page.waitForSelector('.player_alert:has-text("Видеоматериал не найден. Попробуйте сменить серию или озвучку.")');
      assert.deepEqual((await common(bed)).currentQualities, []);
      assert.deepEqual((await bed.calls()).filter((c) => c.cmd === 'read_json' && c.args.filename === 'video_sources.json'), []);
    }));
});

describe('pieces from disk', () => {
  let dir;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'morvale-frags-'));
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  // Records for a token playlist and every piece, as a download would leave them.
  function records({ missing = [], quality = 240 } = {}) {
    const list = join(dir, `list${quality}.m3u8`);
    writeFileSync(list, playlist(env.media, quality, env.hls.url, '?token=old'));
    const key = (u) => new URL(u).pathname.slice(1);
    return [
      { server: key(media().token(quality)), local: list, epTitle: 't' },
      ...pieceFiles(env.media, quality).map((f, n) => ({
        server: key(media().piece(quality, n)),
        local: missing.includes(n) ? join(dir, 'gone.ts') : join(env.media, String(quality), f),
        epTitle: 't',
      })),
    ];
  }

  it('plays recorded pieces with the media host unreachable', () =>
    withBed({ files: { 'frags.json': records() } }, async (bed) => {
      env.svc.player.primary = only([{ quality: 240, src: media().token(240, 'new') }]);
      env.svc.player.kodik = only([]);
      env.hls.offline = true;
      await open(bed, 1);
      await waitPlaying(bed.page, 0, 3);
      assert.equal((await bed.video()).height, 240);
      const reads = (await bed.calls()).filter((c) => c.cmd === 'read_local_file');
      assert.ok(reads.length >= 2);
      assert.equal(reads[0].args.path, join(dir, 'list240.m3u8'));
    }));

  // 480 is on disk; the list asks for 720 first.
  const downloaded480 = () => ({
    'frags.json': records({ quality: 480 }),
    'downloaded_episodes.json': [{ anime_id: 1, episode: 1, translation: STUDIO, quality: 480, title: 't' }],
    'video_sources.json': [{ anime_id: 1, episode: 1, translation: STUDIO, data: bothTokens() }],
  });
  const bothTokens = () => [
    { quality: 720, src: media().token(720, 'new'), srcName: 'morvale', tags: [] },
    { quality: 480, src: media().token(480, 'new'), srcName: 'morvale', tags: ['на диске'] },
  ];

  it('offline, plays the downloaded quality from disk and marks it in the quality menu', () =>
    withBed({ files: downloaded480() }, async (bed) => {
      env.svc.player.primary = () => new Error('down');
      env.svc.player.kodik = () => new Error('down');
      env.hls.offline = true;
      await open(bed, 1);
      await waitPlaying(bed.page, 0, 2);
      assert.equal((await bed.video()).height, 480);
      assert.equal((await common(bed)).currentQuality.quality, 480);
      assert.deepEqual(env.svc.log.find({ host: 'hls' }), []);
      await bed.page.mouse.move(500, 300);
      await bed.page.click('.settings_button');
      await bed.page.click('.menu_row:has-text("Качество")');
      const marks = await bed.page.$$eval('.quality_row', (rows) => rows.map((r) => [r.textContent.slice(0, 4), !!r.querySelector('.menu_tag')]));
      assert.deepEqual(marks.map(([q, done]) => [q.replace(/\D/g, ''), done]), [['720', false], ['480', true]]);
    }));

  it('online, takes the downloaded quality when the media host fails, and keeps to the service list', () =>
    withBed({ files: downloaded480() }, async (bed) => {
      await setOnline(bed);
      env.svc.player.primary = only(bothTokens().map(({ tags, ...s }) => s));
      env.svc.player.kodik = only([]);
      env.hls.offline = true;
      await open(bed, 1);
      await waitPlaying(bed.page, 0, 2, 30000);
      assert.equal((await bed.video()).height, 480);
      // The list came from the service, not from the cache.
      assert.ok((await common(bed)).currentQualities.every((q) => !q.tags.includes('на диске')));
      assert.ok(env.svc.log.find({ host: 'hls', path: '/hls/720/token.m3u8' }).length > 0);
      assert.deepEqual(env.svc.log.find({ host: 'hls', path: /^\/hls\/480\// }), []);
    }));

  it('offline with every API host dropping requests, plays the translation on disk, asking each list and sending each report once', () =>
    withBed({
      files: {
        'frags.json': records({ quality: 480 }),
        'downloaded_episodes.json': [{ anime_id: 1, episode: 3, translation: 'AniDub', quality: 480, title: 't' }],
        'video_sources.json': [{ anime_id: 1, episode: 3, translation: 'AniDub', data: [{ quality: 480, src: media().token(480, 'new'), srcName: 'morvale', tags: [] }] }],
        'episodes.json': [{ anime_id: 1, episodes: env.svc.data.episodes.get(1) }],
      },
    }, async (bed) => {
      for (const host of ['main', 'reserve', 'mirror']) env.svc.faults.add({ host, path: '*', drop: true });
      env.hls.offline = true;
      await open(bed, 1, { watch_save: { animeId: 1, episode: 3, time: 0 } });
      await waitPlaying(bed.page, 0, 1);
      const s = await common(bed);
      assert.equal(s.currentEpisode.number, 3);
      assert.equal(s.currentTranslation.title, 'AniDub');
      assert.equal((await bed.video()).height, 480);
      // The episode list, the primary and the Kodik list, and a report for each list.
      await new Promise((r) => setTimeout(r, 300));
      const asked = env.svc.log.find({}).filter((e) => !e.path.startsWith('/skips/')).map((e) => `${e.method} ${e.path}`);
      assert.deepEqual(asked.sort(), [
        'GET /episodes/anime/1',
        'GET /kodik/additional/1/3',
        'GET /videos/sources/1/3',
        'POST /reports/catch/',
        'POST /reports/catch/',
      ]);
    }));

  it('a quality downloaded while an episode plays comes from disk from the next start on', () =>
    withBed({}, async (bed) => {
      await setOnline(bed);
      env.svc.player.primary = only(bothTokens().map(({ tags, ...s }) => s));
      env.svc.player.kodik = only([]);
      await open(bed, 1);
      await waitPlaying(bed.page);
      assert.equal((await bed.video()).height, 720);
      // The download of 480 finishes while 720 plays.
      await bed.page.evaluate((text) => (window.__shellFiles['frags.json'] = text), JSON.stringify(records({ quality: 480 })));
      env.hls.offline = true;
      await chooseQuality(bed, 480);
      await bed.page.waitForFunction(() => document.querySelector('video').videoHeight === 480, null, { timeout: 20000 });
      await waitPlaying(bed.page);
      const reads = (await bed.calls()).filter((c) => c.cmd === 'read_local_file').map((c) => c.args.path);
      assert.equal(reads[0], join(dir, 'list480.m3u8'));
      assert.deepEqual(env.svc.log.find({ host: 'hls', path: /^\/hls\/480\// }), []);
    }));

  it('loads a piece whose file is gone from the network', () =>
    withBed({ files: { 'frags.json': records({ missing: [0] }) } }, async (bed) => {
      env.svc.player.primary = only([{ quality: 240, src: media().token(240, 'new') }]);
      env.svc.player.kodik = only([]);
      await open(bed, 1);
      await waitPlaying(bed.page, 0, 1);
      const fetched = env.svc.log.find({ host: 'hls' }).map((e) => e.path);
      assert.ok(fetched.includes('/hls/240/seg000.ts'));
      assert.ok(!fetched.includes('/hls/240/token.m3u8'));
      assert.ok(!fetched.includes('/hls/240/seg001.ts'));
    }));
});

describe('progress', () => {
  it('saves every 14,100 ms in whole seconds and sends the watch data frame', () =>
    withBed({ clock: true }, async (bed) => {
      await open(bed, 3);
      await waitPlaying(bed.page, 0, 1);
      env.svc.player.saves.length = 0;
      await bed.page.clock.fastForward(14_100);
      await bed.page.clock.fastForward(14_100);
      await bed.page.waitForFunction(() => window.__bed.frames.length >= 2);
      // Saves reach the service through the page's request routing, after the frames.
      await waitFor(() => env.svc.player.saves.length >= 2);
      const saves = env.svc.player.saves;
      assert.equal(saves.length, 2);
      for (const s of saves) {
        assert.deepEqual(Object.keys(s).sort(), ['anime_id', 'at', 'duration', 'number', 'time', 'translation']);
        assert.equal(s.anime_id, 3);
        assert.equal(s.number, 1);
        assert.equal(s.translation, STUDIO);
        assert.ok(Number.isInteger(s.time) && s.time > 0);
        assert.equal(s.duration, 640);
      }
      const frame = JSON.parse((await bed.page.evaluate(() => window.__bed.frames))[0]);
      assert.equal(frame.key, 'send_watch_data');
      assert.deepEqual(Object.keys(frame.value), ['anime_id', 'episode', 'translation', 'time', 'agent', 'anime_title']);
      assert.equal(frame.value.agent, 'Desktop App');
      assert.equal(frame.value.anime_title, title(3).titles.russian);
      assert.ok(Number.isInteger(frame.value.time));
    }));
});

describe('skip marks', () => {
  const mark = { id: 'op', from: 5, to: 14, momentType: 'opening', translation: STUDIO, moderated: true };

  it('offers the mark from 2 s before it and skips to its end', () =>
    withBed({}, async (bed) => {
      env.svc.player.skips = only([mark, { ...mark, id: 'other', translation: 'AniDub' }]);
      await open(bed, 1);
      // The video's time read in the frame that first shows the offer, not a round trip later.
      const offered = await bed.page.waitForFunction(
        () => document.querySelector('.skips_module') && { at: document.querySelector('video').currentTime },
        null,
        { timeout: 20000 },
      );
      const { at } = await offered.jsonValue();
      assert.ok(at >= 2.9 && at < 5, `offered at ${at}`);
      assert.equal((await common(bed)).skips.length, 1);
      // Faded-out controls let the buttons take no input; a mouse movement brings them back.
      await bed.page.mouse.move(500, 300);
      await bed.page.click('.skips_module_button:has-text("Пропустить")');
      assert.ok((await videoTime(bed)) >= 14);
      const stored = await bed.page.evaluate(() => localStorage.getItem('skip_module_last_actions'));
      assert.equal(stored, 'skip');
    }));

  it('skips by itself after two equal choices, once the countdown has run', () =>
    withBed({ storage: { skip_module_last_actions: 'skip,skip' } }, async (bed) => {
      env.svc.player.skips = only([mark]);
      await open(bed, 1);
      await bed.page.waitForSelector('.skips_module', { timeout: 20000 });
      assert.equal(await bed.page.locator('.skips_module_countdown').count(), 1);
      await bed.page.waitForFunction(() => document.querySelector('video').currentTime >= 14, null, { timeout: 20000 });
      const stored = await bed.page.evaluate(() => localStorage.getItem('skip_module_last_actions'));
      assert.equal(stored, 'skip,skip,skip');
    }));
});

describe('keyboard', () => {
  it('answers the keys of its table and only logs the others', () =>
    withBed({ storage: { volume: '98' } }, async (bed) => {
      const { page } = bed;
      await open(bed, 1);
      await waitPlaying(page, 0, 1);
      const volume = () => page.evaluate(() => [localStorage.getItem('volume'), document.querySelector('video').volume]);
      const windowCalls = async () => (await bed.calls()).map((c) => c.cmd).filter((c) => c.startsWith('plugin:window|'));

      // Seeks are measured on a paused video: a playing one moves on between the key and
      // the look, and the player's own time trails the video's by up to a time update.
      // Pausing fires a last time update before the pause event.
      await page.evaluate(() => {
        const v = document.querySelector('video');
        return new Promise((done) => {
          v.addEventListener('pause', done, { once: true });
          v.pause();
        });
      });
      const t0 = await videoTime(bed);
      await page.keyboard.press('ArrowRight');
      assert.equal(await videoTime(bed), Math.floor(t0 + 10 + 0.5), 'ten seconds on, to a whole second');
      await page.keyboard.press('ArrowLeft');
      assert.equal(await videoTime(bed), Math.floor(t0 + 10 + 0.5) - 10);
      await page.keyboard.press('ArrowLeft');
      assert.equal(await videoTime(bed), 0, 'never before the start');
      await page.keyboard.press(' ');
      await waitPlaying(page, 0, 0.2);

      await page.keyboard.press('ArrowUp');
      assert.deepEqual(await volume(), ['100', 1]);
      await page.keyboard.press('m');
      assert.deepEqual(await volume(), ['0', 0]);
      await page.keyboard.press('ArrowDown');
      assert.deepEqual(await volume(), ['0', 0]);

      await page.keyboard.press('Escape');
      assert.deepEqual(await windowCalls(), []);
      await page.keyboard.press('f');
      await page.waitForFunction(() => window.__bed.store.getState().common.common.fullscreen);
      // The Cyrillic letter on the F key, as a Russian layout reports it.
      await page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keyup', { key: 'а', cancelable: true })));
      await page.waitForFunction(() => !window.__bed.store.getState().common.common.fullscreen);
      await page.keyboard.press('f');
      await page.waitForFunction(() => window.__bed.store.getState().common.common.fullscreen);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !window.__bed.store.getState().common.common.fullscreen);
      assert.deepEqual(await windowCalls(), [
        'plugin:window|unmaximize', 'plugin:window|set_fullscreen',
        'plugin:window|set_fullscreen',
        'plugin:window|unmaximize', 'plugin:window|set_fullscreen',
        'plugin:window|set_fullscreen',
      ]);

      await page.keyboard.press(' ');
      await page.waitForFunction(() => document.querySelector('video').paused);
      await page.keyboard.press('k');
      // Console lines reach the test a little after the page wrote them.
      for (let i = 0; i < 50 && !bed.logs.includes('Нажата клавиша k'); i++) await new Promise((r) => setTimeout(r, 40));
      assert.ok(bed.logs.includes('Нажата клавиша k'));
      assert.ok(await page.evaluate(() => document.querySelector('video').paused));
    }));
});

describe('iframe player', () => {
  it('saves what the embedded player reports and ignores other windows', () =>
    withBed({ clock: true }, async (bed) => {
      env.svc.player.kodikLink = () => media().embed('?id=1&episode=3&translation=AniDub&duration=1420.2&time=125.4');
      await bed.page.evaluate((t) => {
        window.__bed.store.dispatch(window.__bed.actions.setCurrentAnime(t));
        window.__bed.openKodik();
      }, title(1));
      const frame = await bed.page.waitForSelector('iframe.iframe_player');
      await (await frame.contentFrame()).waitForSelector('p');
      await bed.page.evaluate(() => window.postMessage({ key: 'kodik_player_time_update', value: 999 }, '*'));
      await bed.page.clock.fastForward(14_100);
      await waitFor(() => env.svc.player.saves.length >= 1);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(env.svc.player.saves.length, 1);
      const { at, ...save } = env.svc.player.saves[0];
      assert.deepEqual(save, { anime_id: 1, number: 3, translation: 'AniDub', time: 125, duration: 1420 });
    }));

  it('keeps the client in its window when the embedded page, clicked, tries to navigate it', () =>
    withBed({}, async (bed) => {
      env.svc.player.kodikLink = () => media().embed('?id=1');
      await bed.page.evaluate((t) => {
        window.__bed.store.dispatch(window.__bed.actions.setCurrentAnime(t));
        window.__bed.openKodik();
      }, title(1));
      const frame = await (await bed.page.waitForSelector('iframe.iframe_player')).contentFrame();
      await frame.waitForSelector('p');
      const away = `${env.hls.url}/embed/kodik?id=away`;
      await frame.evaluate((to) => {
        document.body.style.height = '100vh';
        document.addEventListener('click', () => {
          try {
            window.top.location.href = to;
          } catch {}
        });
      }, away);
      // A real click gives the embedded page the user activation a top navigation needs.
      await bed.page.mouse.click(300, 300);
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal(bed.page.url(), env.bedUrl);
      assert.equal(await bed.page.locator('iframe.iframe_player').count(), 1);
    }));

  it('shows no iframe for an address that is not a web address', () =>
    withBed({}, async (bed) => {
      env.svc.player.kodikLink = () => 'javascript:alert(1)';
      await bed.page.evaluate((t) => {
        window.__bed.store.dispatch(window.__bed.actions.setCurrentAnime(t));
        window.__bed.openKodik();
      }, title(1));
      await bed.page.waitForSelector('.iframe_player_overlay');
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await bed.page.locator('iframe').count(), 0);
    }));
});
