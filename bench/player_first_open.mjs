// Time to the first frame of the player in the real window, the first opening after a
// launch apart from the later ones, against the floor: the minimal window (minimal_window.c
// --player) playing the same playlist from the same media host with the project's own
// hls.js and no application code. Each application launch signs in, opens a title and
// plays its first episode, leaves the player and plays it again, a few times; each floor
// launch waits as long after its page has loaded as the application took to its first
// opening, then puts a video element into its page and plays the playlist with hls.js,
// removes both, and does it again. Both are measured in the page from the video element
// appearing (the page transition's wait left out) to its first painted frame
// (requestVideoFrameCallback), with the time to the playlist request and, for each
// opening, from its MediaSource's creation to `sourceopen`. Launches alternate, application
// first, after one launch of each that is not counted.
//   MORVALE_BINARY=/path/to/morvale node bench/player_first_open.mjs [launches=3] [openings=3]
// With MORVALE_BEFORE=/path/to/an/earlier/morvale, that build runs too, in every round before
// the application, and its figures and ratios are printed beside them.
// Starts its own Xvfb when DISPLAY is unset. The application needs the local profile (a
// build of scripts/build.sh local). Goal: both the first and the later openings within
// 1.2x of the floor's (median).
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { ensureDisplay } from './display.mjs';

const launches = Number(process.argv[2] ?? 3);
const openings = Number(process.argv[3] ?? 3);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const root = resolve(fileURLToPath(new URL('..', import.meta.url)));

const xvfb = await ensureDisplay();
const { startApp } = await import('../testing/e2e/harness.mjs');
const { clickIcon, openFirstTitle, signIn, startRoad } = await import('../testing/e2e/service.mjs');

// The floor's window and page: hls.js as the front end bundles it (its package's module build).
const floorDir = mkdtempSync(join(tmpdir(), 'morvale-floor-'));
const minimal = join(floorDir, 'minimal_window');
execFileSync('sh', ['-c', `gcc -O2 -o "${minimal}" "${root}/bench/minimal_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1)`]);
copyFileSync(join(root, 'frontend/node_modules/hls.js/dist/hls.mjs'), join(floorDir, 'hls.mjs'));
writeFileSync(
  join(floorDir, 'index.html'),
  `<!doctype html><html><head><meta charset="utf-8"><title>floor</title>
<style>html, body { margin: 0; height: 100%; background: #000 } video { width: 100%; height: 100% }</style>
<script type="module">import Hls from './hls.mjs'; window.Hls = Hls;</script></head><body></body></html>`,
);
// The player's options of the library, without the application's disk-first loader. A loader
// of one's own turns the library's streaming mode off (it would fetch otherwise), so the
// floor turns it off too and loads as the application does, through XMLHttpRequest.
const FLOOR_OPEN = `
  const v = document.createElement('video');
  v.autoplay = true;
  document.body.append(v);
  // After the watch has seen the element, as it sees the player's.
  queueMicrotask(() => {
    const hls = new Hls({ autoStartLoad: true, startLevel: 0, capLevelToPlayerSize: false, enableWorker: true,
      lowLatencyMode: true, progressive: false, startFragPrefetch: true, maxBufferLength: 30, maxMaxBufferLength: 60,
      maxBufferSize: 60000000, maxBufferHole: 0.5, backBufferLength: 60 });
    window.__floorHls = hls;
    hls.on(Hls.Events.MEDIA_ATTACHED, () => v.play().catch(() => {}));
    hls.loadSource(arguments[0]);
    hls.attachMedia(v);
    v.play().catch(() => {});
  });`;
const FLOOR_LEAVE = `window.__floorHls.destroy(); document.querySelector('video').remove();`;

// Installed once a page: notes each MediaSource's way to \`sourceopen\`, and for the next
// video element the time from its insertion to its first frame and to its playlist request.
const WATCH = `
  if (!window.__firstOpen) {
    window.__firstOpen = { sourceOpens: [] };
    const make = URL.createObjectURL;
    URL.createObjectURL = function (o) {
      if (o instanceof MediaSource && !o.__noted) {
        o.__noted = true;
        const t0 = performance.now();
        o.addEventListener('sourceopen', () => window.__firstOpen.sourceOpens.push(performance.now() - t0), { once: true });
      }
      return make.call(this, o);
    };
  }
  const state = window.__firstOpen;
  state.frame = undefined;
  state.playlist = undefined;
  state.steps = [];
  let t0;
  const note = (what) => t0 !== undefined && state.steps.length < 80 && state.steps.push(what + ' ' + Math.round(performance.now() - t0));
  window.__playlistAsked = () => t0 !== undefined && (state.playlist ??= performance.now() - t0);
  if (!window.__noting) {
    window.__noting = note;
    const add = MediaSource.prototype.addSourceBuffer;
    MediaSource.prototype.addSourceBuffer = function (type) { window.__noting('addSourceBuffer'); return add.call(this, type); };
    const append = SourceBuffer.prototype.appendBuffer;
    SourceBuffer.prototype.appendBuffer = function (b) { window.__noting('append ' + b.byteLength); return append.call(this, b); };
    for (const e of ['loadedmetadata', 'loadeddata', 'canplay', 'playing']) document.addEventListener(e, () => window.__noting(e), true);
    // The shell's calls, as the bridge hands them on (its object cannot be wrapped).
    document.addEventListener('morvale:call', (e) => {
      try {
        const c = JSON.parse(e.detail);
        window.__noting('>' + c.cmd + (c.args?.filename ? ' ' + c.args.filename : ''));
      } catch {}
    });
    const Open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (m, u, ...r) {
      if (String(u).includes('.m3u8')) window.__playlistAsked();
      window.__noting('xhr ' + String(u).split('/').slice(-2).join('/').slice(0, 40));
      return Open.call(this, m, u, ...r);
    };
  }
  window.__noting = note;
  new MutationObserver((_m, observer) => {
    const v = document.querySelector('video');
    if (!v) return;
    observer.disconnect();
    t0 = performance.now();
    // With STEPS, how long the shell takes to answer a trivial call at a few moments.
    if (window.__probeShell) requestAnimationFrame(() => { note('frame'); requestAnimationFrame(() => note('frame')); });
    // With STEPS, each stretch of 20 ms or more in which no message of the page's own got through.
    if (window.__probeShell) {
      const ch = new MessageChannel();
      let last = performance.now();
      ch.port1.onmessage = () => {
        const now = performance.now();
        if (now - last >= 20) note('busy ' + Math.round(last - t0) + '-');
        last = now;
        if (now - t0 < 1500 && state.frame === undefined) ch.port2.postMessage(0);
      };
      ch.port2.postMessage(0);
    }
    if (window.__probeShell && window.__MORVALE_SHELL__) {
      for (const at of [0, 50, 100, 150, 200]) {
        setTimeout(() => {
          const sent = Math.round(performance.now() - t0);
          window.__MORVALE_SHELL__.invoke('get_appdata_dir').then(() => note('probe ' + sent + '→'));
        }, at);
      }
    }
    const done = () => (state.frame ??= performance.now() - t0);
    if ('requestVideoFrameCallback' in v) v.requestVideoFrameCallback(done);
    else v.addEventListener('playing', () => requestAnimationFrame(done), { once: true });
  }).observe(document.body, { childList: true, subtree: true });`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => !xs.length ? 'none' : `median ${median(xs).toFixed(0)} ms, min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)} (${xs.length})`;

const ratio = (a, b) => (median(a) / median(b)).toFixed(2);

const road = await startRoad({ media: { qualities: [480, 720], seconds: 12 } });
const figures = () => ({ first: [], later: [], firstOpen: [], laterOpen: [], playlist: [] });
const app = figures();
const before = figures();
const floor = figures();
const beforeBinary = process.env.MORVALE_BEFORE;
let playlistUrl;
let firstAt = 0;

// One opening's figures into `into`, once the watch has seen its first frame.
async function record(session, into, o, before, label) {
  await session.waitFor('return window.__firstOpen.frame !== undefined', 30000);
  const { frame, sourceOpens, playlist } = await session.script('return window.__firstOpen');
  (o === 0 ? into.first : into.later).push(frame);
  if (playlist != null) into.playlist.push(playlist);
  if (process.env.STEPS) console.log(label, o, Math.round(frame), (await session.script('return window.__firstOpen.steps')).join(', '), (await session.script(`return performance.getEntriesByType('resource').slice(-12).map((e) => e.name.split('/').pop().slice(0, 30) + ' ' + Math.round(e.startTime) + '-' + Math.round(e.responseEnd)).join(' | ')`)));
  if (sourceOpens.length > before) (o === 0 ? into.firstOpen : into.laterOpen).push(sourceOpens[before]);
}

// Each program keeps its cache folder across its launches, as a user's does: the media
// framework's plugin registry is built once, in a launch that is not counted.
const appCache = mkdtempSync(join(tmpdir(), 'morvale-bench-cache-'));
const floorCache = mkdtempSync(join(tmpdir(), 'morvale-bench-cache-'));
const beforeCache = mkdtempSync(join(tmpdir(), 'morvale-bench-cache-'));

async function appLaunch(app, binary, cache = appCache) {
  const session = await startApp({ ...(binary ? { binary } : {}), env: { XDG_CACHE_HOME: cache } });
  try {
    await signIn(session);
    await openFirstTitle(session);
    for (let o = 0; o < openings; o++) {
      const before = (await session.script('return window.__firstOpen?.sourceOpens.length ?? 0')) ?? 0;
      await session.script(WATCH);
      if (process.env.STEPS) await session.script('window.__probeShell = true');
      if (o === 0) firstAt = Math.max(firstAt, await session.script('return performance.now()'));
      await session.script(`[...document.querySelectorAll('.immersive-list-anime-page-episodes-episode')][0].click()`);
      await record(session, app, o, before, binary ? 'before' : 'app');
      playlistUrl ??= road.svc.log.find({ host: 'hls', method: 'GET' }).map((e) => e.url).find((u) => u.includes('.m3u8'));
      // Home and to the title page again for the next opening.
      await clickIcon(session, '.titlebar', 'home');
      await session.waitFor('return !document.querySelector("video") && !document.querySelector(".loading-page") && !!document.querySelector(".navigation")', 20000);
      await openFirstTitle(session);
    }
  } finally {
    await session.quit();
  }
}

async function floorLaunch(floor) {
  const session = await startApp({ binary: minimal, args: ['--player', floorDir], env: { XDG_CACHE_HOME: floorCache } });
  try {
    await session.waitFor('return !!window.Hls', 20000);
    // As long after its page's start as the application was at its first opening.
    const now = await session.script('return performance.now()');
    await sleep(Math.max(0, firstAt - now));
    const url = new URL(playlistUrl, road.hls.url).href;
    for (let o = 0; o < openings; o++) {
      const before = (await session.script('return window.__firstOpen?.sourceOpens.length ?? 0')) ?? 0;
      await session.script(WATCH);
      if (process.env.STEPS) await session.script('window.__probeShell = true');
      await session.script(FLOOR_OPEN, url);
      await record(session, floor, o, before, 'floor');
      await session.script(FLOOR_LEAVE);
      await sleep(1000);
    }
  } finally {
    await session.quit();
  }
}

try {
  for (let l = -1; l < launches; l++) {
    const counted = l >= 0;
    if (beforeBinary) await appLaunch(counted ? before : figures(), beforeBinary, beforeCache);
    await appLaunch(counted ? app : figures());
    if (!playlistUrl) throw new Error('the application asked the media host for no playlist');
    await floorLaunch(counted ? floor : figures());
  }
  const load = (await import('node:fs')).readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`player's first frame after its video element appears (load average ${load})`);
  for (const [label, f] of [...(beforeBinary ? [['before', before]] : []), ['application', app], ['floor', floor]]) {
    console.log(`${label.padEnd(11)} first opening after launch: ${fmt(f.first)}; MediaSource to sourceopen ${f.firstOpen.length ? fmt(f.firstOpen) : 'not seen'}`);
    console.log(`${label.padEnd(11)} later openings:             ${fmt(f.later)}; MediaSource to sourceopen ${f.laterOpen.length ? fmt(f.laterOpen) : 'not seen'}`);
    console.log(`${label.padEnd(11)} to the playlist request:    ${f.playlist.length ? fmt(f.playlist) : 'not seen'}`);
  }
  const first = ratio(app.first, floor.first);
  const later = ratio(app.later, floor.later);
  if (beforeBinary) console.log(`before, ratio to the floor: first opening ${ratio(before.first, floor.first)}x, later openings ${ratio(before.later, floor.later)}x`);
  console.log(`ratio to the floor: first opening ${first}x, later openings ${later}x`);
  console.log(`goal (both within 1.2x of the floor): ${first <= 1.2 && later <= 1.2 ? 'met' : 'not met'}`);
} finally {
  await road.close();
  for (const dir of [floorDir, appCache, floorCache, beforeCache]) rmSync(dir, { recursive: true, force: true });
  xvfb?.kill();
}
