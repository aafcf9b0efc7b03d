// Time to the first frame of the player in the real window, the first opening after a
// launch apart from the later ones: each launch signs in, opens a title and plays its
// first episode, leaves the player and plays it again, a few times. Measured in the page
// from the player's video element appearing (the page transition's wait left out) to its
// first painted frame, and, for each opening, from its MediaSource's creation to
// `sourceopen`.
//   MORVALE_BINARY=/path/to/morvale node bench/player_first_open.mjs [launches=3] [openings=3]
// Starts its own Xvfb when DISPLAY is unset. Goal: the first opening within 1.5x of the later ones.
import { ensureDisplay } from './display.mjs';

const launches = Number(process.argv[2] ?? 3);
const openings = Number(process.argv[3] ?? 3);

const xvfb = await ensureDisplay();
const { startApp } = await import('../testing/e2e/harness.mjs');
const { clickIcon, openFirstTitle, signIn, startRoad } = await import('../testing/e2e/service.mjs');

// Installed once a page: notes each MediaSource's way to `sourceopen`, and for the next
// video element the time from its insertion to its first frame.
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
  state.steps = [];
  let t0;
  const note = (what) => t0 !== undefined && state.steps.length < 80 && state.steps.push(what + ' ' + Math.round(performance.now() - t0));
  if (!window.__noting) {
    window.__noting = note;
    const add = MediaSource.prototype.addSourceBuffer;
    MediaSource.prototype.addSourceBuffer = function (type) { window.__noting('addSourceBuffer'); return add.call(this, type); };
    const append = SourceBuffer.prototype.appendBuffer;
    SourceBuffer.prototype.appendBuffer = function (b) { window.__noting('append ' + b.byteLength); return append.call(this, b); };
    for (const e of ['loadedmetadata', 'loadeddata', 'canplay', 'playing']) document.addEventListener(e, () => window.__noting(e), true);
    const shell = window.__MORVALE_SHELL__;
    const invoke = shell.invoke.bind(shell);
    shell.invoke = (cmd, args) => {
      window.__noting('>' + cmd);
      const p = invoke(cmd, args);
      p.then(() => window.__noting('<' + cmd), () => window.__noting('<!' + cmd));
      return p;
    };
    const Open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (m, u, ...r) { window.__noting('xhr ' + String(u).split('/').slice(-2).join('/').slice(0, 40)); return Open.call(this, m, u, ...r); };
  }
  window.__noting = note;
  new MutationObserver((_m, observer) => {
    const v = document.querySelector('video');
    if (!v) return;
    observer.disconnect();
    t0 = performance.now();
    const done = () => (state.frame ??= performance.now() - t0);
    if ('requestVideoFrameCallback' in v) v.requestVideoFrameCallback(done);
    else v.addEventListener('playing', () => requestAnimationFrame(done), { once: true });
  }).observe(document.body, { childList: true, subtree: true });`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(0)} ms, min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)} (${xs.length})`;

const road = await startRoad({ media: { qualities: [480, 720], seconds: 12 } });
const first = [];
const later = [];
const firstOpen = [];
const laterOpen = [];
try {
  for (let l = 0; l < launches; l++) {
    const app = await startApp();
    try {
      await signIn(app);
      await openFirstTitle(app);
      for (let o = 0; o < openings; o++) {
        const before = (await app.script('return window.__firstOpen?.sourceOpens.length ?? 0')) ?? 0;
        await app.script(WATCH);
        await app.script(`[...document.querySelectorAll('.immersive-list-anime-page-episodes-episode')][0].click()`);
        await app.waitFor('return window.__firstOpen.frame !== undefined', 30000);
        const { frame, sourceOpens } = await app.script('return window.__firstOpen');
        (o === 0 ? first : later).push(frame);
        if (process.env.STEPS) console.log(o, Math.round(frame), (await app.script('return window.__firstOpen.steps')).join(', '), (await app.script(`return performance.getEntriesByType('resource').slice(-12).map((e) => e.name.split('/').pop().slice(0, 30) + ' ' + Math.round(e.startTime) + '-' + Math.round(e.responseEnd)).join(' | ')`)));
        if (sourceOpens.length > before) (o === 0 ? firstOpen : laterOpen).push(sourceOpens[before]);
        // Home and to the title page again for the next opening.
        await clickIcon(app, '.titlebar', 'home');
        await app.waitFor('return !document.querySelector("video") && !document.querySelector(".loading-page") && !!document.querySelector(".navigation")', 20000);
        await openFirstTitle(app);
      }
    } finally {
      await app.quit();
    }
  }
  console.log(`first opening after launch: ${fmt(first)}; MediaSource to sourceopen ${firstOpen.length ? fmt(firstOpen) : 'not seen'}`);
  console.log(`later openings:             ${fmt(later)}; MediaSource to sourceopen ${laterOpen.length ? fmt(laterOpen) : 'not seen'}`);
  const met = median(first) <= 1.5 * median(later);
  console.log(`goal (first within 1.5x of later): ${met ? 'met' : 'not met'}`);
} finally {
  await road.close();
  xvfb?.kill();
}
