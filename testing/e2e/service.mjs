// What the whole-application roads share: the fake service on the local profile's ports
// (held under the profile's lock, see ../fake-service/profileLock.mjs) with a TLS media
// host of short real HLS, the run's certificates trusted by the applications it starts
// (never by the system), signing in through the sign-in screen, and a few WebDriver helpers.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpsServer, request as httpsRequest } from 'node:https';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

import { makeTestCa, startHlsHost } from '../fake-service/hlsMedia.mjs';
import { start } from '../fake-service/main.mjs';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Waits until check() (which may be async) holds; `what` names it in the time-out. */
export async function until(check, what = String(check), timeoutMs = 15000) {
  for (const end = Date.now() + timeoutMs; !(await check()); await sleep(100)) {
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
  }
}

// ---- the run's certificates, trusted by the applications this process starts

/**
 * Until the returned function runs, every application started from this process (the
 * harness passes this process's environment on) trusts the certificates in `file` for
 * loopback: the web view through the test builds' MORVALE_TEST_TLS_TRUST, libcurl
 * through SSL_CERT_FILE. Nothing outside the process changes.
 */
export function trustForApps(file) {
  const before = { MORVALE_TEST_TLS_TRUST: process.env.MORVALE_TEST_TLS_TRUST, SSL_CERT_FILE: process.env.SSL_CERT_FILE };
  Object.assign(process.env, { MORVALE_TEST_TLS_TRUST: file, SSL_CERT_FILE: file });
  return () => {
    for (const [k, v] of Object.entries(before)) {
      if (v === undefined) delete process.env[k];
      else process.env[k] = v;
    }
  };
}

// ---- short real media

const ffmpeg = (args) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });

/**
 * H.264/AAC HLS renditions of `seconds` seconds in 2 s pieces, laid out as the TLS media
 * host serves them (<dir>/<quality>/index.m3u8 and seg000.ts...).
 */
export function shortMedia(dir, { qualities = [480, 720], seconds = 8 } = {}) {
  for (const quality of qualities) {
    const out = join(dir, String(quality));
    mkdirSync(out, { recursive: true });
    const width = Math.round((quality * 16) / 9 / 2) * 2;
    ffmpeg([
      '-f', 'lavfi', '-i', `testsrc=size=${width}x${quality}:rate=10:duration=${seconds}`,
      // The AAC encoder's priming would start the sound 1024 samples before the
      // picture; hls.js then jumps that gap at start, and that early seek leaves
      // WebKitGTK's media pipeline stalled in some runs. Start both together.
      '-itsoffset', String(1024 / 44100), '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
      '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '35', '-g', '20', '-keyint_min', '20', '-sc_threshold', '0',
      '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '24k', '-ac', '1',
      '-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod',
      '-hls_segment_filename', join(out, 'seg%03d.ts'), join(out, 'index.m3u8'),
    ]);
  }
  return dir;
}

/**
 * A TLS front for the media host that answers CORS preflights with whatever headers the
 * page asks to send (the API client adds its client header even to playlist requests,
 * which the media host's own preflight answer does not allow) and passes every other
 * request through. The media host's addresses then name the front.
 */
async function startPreflightFront(hls, { cert, key, caCert }) {
  const target = new URL(hls.url);
  const ca = readFileSync(caCert);
  const server = createHttpsServer({ cert, key }, (req, res) => {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Origin': req.headers.origin ?? '*',
        'Access-Control-Allow-Methods': 'GET, HEAD',
        'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? '',
      });
      return res.end();
    }
    const upstream = httpsRequest(
      { host: target.hostname, port: target.port, path: req.url, method: req.method, headers: { ...req.headers, host: target.host }, ca },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    // An unreachable media host stays unreachable through the front.
    upstream.on('error', () => req.socket.destroy());
    req.pipe(upstream);
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  hls.url = `https://127.0.0.1:${server.address().port}`;
  return () => new Promise((ok) => (server.closeAllConnections(), server.close(() => ok())));
}

/**
 * The fake service on the profile's ports (the product and short-link sites on https)
 * and, unless media is false, a TLS media host with short media (with preflightFront,
 * behind the front above); the run's certificates are trusted by the applications
 * started while the road is open. One temporary folder for all of it.
 * close() undoes everything.
 */
export async function startRoad({ media = {}, preflightFront = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'morvale-road-'));
  const removeDir = () => rmSync(dir, { recursive: true, force: true });
  // A road left open goes with the process.
  process.once('exit', removeDir);
  const undo = [removeDir];
  const close = async () => {
    for (const step of undo.reverse()) await Promise.resolve().then(step).catch(() => {});
    undo.length = 0;
  };
  try {
    // The sites the client opens with https, and the media host, share one certificate.
    const ca = makeTestCa(mkdtempSync(join(dir, 'ca-')));
    const road = { dir, close, ca, svc: await start({ profile: true, tls: ca }) };
    undo.push(() => road.svc.close());
    undo.push(trustForApps(ca.trust));
    if (media !== false) {
      road.mediaDir = shortMedia(join(dir, 'media'), media);
      road.hls = await startHlsHost(road.svc, { dir: road.mediaDir, cert: ca.cert, key: ca.key });
      undo.push(() => road.hls.close());
      if (preflightFront) undo.push(await startPreflightFront(road.hls, { ...ca, caCert: ca.caCert }));
    }
    return road;
  } catch (e) {
    await close();
    throw e;
  }
}

/**
 * Where screenshots are kept for a person to look at (outside the tree, kept after the
 * run); one folder a user, as another user's folder in /tmp cannot be written.
 */
export function artifactsDir() {
  const dir = process.env.MORVALE_ARTIFACTS ?? join(tmpdir(), `morvale-e2e-artifacts-${userInfo().uid}`);
  mkdirSync(dir, { recursive: true });
  return dir;
}

// ---- WebDriver helpers over the harness's session

const by = (selector) =>
  selector.startsWith('//') ? { using: 'xpath', value: selector } : { using: 'css selector', value: selector };
const elementId = (el) => Object.values(el)[0];

/** The element the selector (CSS, or XPath when it starts with //) finds, waiting for it. */
export async function find(app, selector, timeoutMs = 15000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      return elementId(await app.cmd('POST', '/element', by(selector)));
    } catch (e) {
      if (Date.now() > until) throw new Error(`no element ${selector}: ${e.message}`);
      await sleep(100);
    }
  }
}

export async function click(app, selector, timeoutMs) {
  // A page that redraws (a chunk arriving, an answer replacing a cached list) can replace
  // the node between finding and clicking it: find it again.
  for (let attempt = 0; ; attempt++) {
    const id = await find(app, selector, timeoutMs);
    try {
      return await app.cmd('POST', `/element/${id}/click`, {});
    } catch (e) {
      if (attempt >= 3 || !String(e.message).includes('stale element reference')) throw e;
    }
  }
}

export async function type(app, selector, text) {
  const id = await find(app, selector);
  await app.cmd('POST', `/element/${id}/value`, { text });
}

/**
 * The element matching the CSS selector whose own text (icon glyph names left out) is
 * `text`, waiting for it.
 */
export async function findByText(app, selector, text, timeoutMs = 15000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const el = await app
      .script(
        `const own = (e) => [...e.childNodes].filter((n) => !(n.classList?.contains('material-symbols-rounded')))
           .map((n) => n.textContent).join('').trim();
         return [...document.querySelectorAll(arguments[0])].find((e) => own(e) === arguments[1]) ?? null`,
        selector,
        text,
      )
      .catch(() => null);
    if (el) return elementId(el);
    if (Date.now() > until) throw new Error(`no ${selector} with the text ${text}`);
    await sleep(100);
  }
}

export async function clickText(app, selector, text, timeoutMs) {
  const id = await findByText(app, selector, text, timeoutMs);
  await app.cmd('POST', `/element/${id}/click`, {});
}

/** Clicks the button under `scope` that shows the named icon glyph. */
export async function clickIcon(app, scope, icon, timeoutMs = 15000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const el = await app
      .script(
        `return [...document.querySelectorAll(arguments[0] + ' button')]
           .find((b) => [...b.querySelectorAll('.material-symbols-rounded')].some((s) => s.textContent === arguments[1])) ?? null`,
        scope,
        icon,
      )
      .catch(() => null);
    if (el) return app.cmd('POST', `/element/${elementId(el)}/click`, {});
    if (Date.now() > until) throw new Error(`no ${icon} button under ${scope}`);
    await sleep(100);
  }
}

/** Signs in through the password form of the sign-in screen and waits for the side bar. */
export async function signIn(app, username = 'demo', password = 'demo12345') {
  await find(app, '.auth_container', 20000);
  // The form grows in after a pause; until then there is nothing to click.
  await app.waitFor(
    'return document.querySelector(".auth_container_2")?.getAnimations().every((a) => a.playState === "finished")',
    20000,
  );
  const onForm = await app.script('return !!document.querySelector(\'input[name="username"]\')');
  if (!onForm) {
    await click(app, '.text_button');
    await clickText(app, 'button', 'с помощью пароля');
  }
  await type(app, 'input[name="username"]', username);
  await type(app, 'input[name="password"]', password);
  await click(app, '.auth-enter-button');
  await app.waitFor('return !document.querySelector(".auth_container") && !!document.querySelector(".page")', 20000);
}

/** Opens the first card of the home page and waits for its title page with its episodes; answers its name. */
export async function openFirstTitle(app) {
  const card = '.index-block-content .index-block-content-element:nth-child(1) .index-block-content-element-info';
  await find(app, card, 20000);
  const name = await app.script(`return document.querySelector('${card} .index-block-content-element-info-title').textContent`);
  await click(app, card);
  await app.waitFor(`return document.querySelector('.title-content-title')?.textContent === ${JSON.stringify(name)}
    && document.querySelectorAll('.immersive-list-anime-page-episodes-episode').length > 0
    && !document.querySelector('.immersive-list-anime-page-episodes-loader')`);
  return name;
}

/** Writes the view's screenshot (or an element's) under dir and answers the PNG bytes. */
// What the page's media elements did, for a failure to name: their events and the
// page's play(), pause() and load() calls (with the play() promise's outcome), each with
// the milliseconds since recording began.
const MEDIA_EVENTS = ['loadstart', 'emptied', 'abort', 'play', 'playing', 'pause', 'waiting', 'seeking', 'seeked', 'canplay', 'stalled', 'error', 'ended'];

/** Starts recording what the page's media elements do (see `mediaEvents`). */
export function recordMedia(app) {
  return app.script(`if (window.__media) return;
    const log = (window.__media = []);
    const t0 = performance.now();
    const note = (what, v) => log.length < 400 && log.push(Math.round(performance.now() - t0) + ' ' + what +
      (v ? ' t=' + v.currentTime.toFixed(2) + ' ready=' + v.readyState + (v.paused ? ' paused' : '') : ''));
    for (const name of arguments[0]) document.addEventListener(name, (e) => note(name, e.target), true);
    const proto = HTMLMediaElement.prototype;
    const { play, pause, load } = proto;
    proto.play = function () {
      note('play()', this);
      const p = play.call(this);
      p.then(() => note('play() done'), (e) => note('play() failed: ' + e.name));
      return p;
    };
    proto.pause = function () { note('pause()', this); return pause.call(this); };
    proto.load = function () { note('load()', this); return load.call(this); };`, MEDIA_EVENTS);
}

/** What `recordMedia` has seen so far, one line a step. */
export const mediaEvents = (app) =>
  app.script('return window.__media ?? []').then((l) => l.join('; '), (e) => `(no media record: ${e.message})`);

/** The page's video element as a test looks at it, or null without one. */
export const videoState = (app) =>
  app.script(`const v = document.querySelector('video');
    const buffered = v && [...Array(v.buffered.length).keys()].map((i) => [+v.buffered.start(i).toFixed(2), +v.buffered.end(i).toFixed(2)]);
    return v && { time: v.currentTime, paused: v.paused, height: v.videoHeight, ready: v.readyState, seeking: v.seeking, buffered, error: v.error?.code ?? null }`);

export async function screenshot(app, file, selector) {
  const path = selector ? `/element/${await find(app, selector)}/screenshot` : '/screenshot';
  const png = Buffer.from(await app.cmd('GET', path), 'base64');
  writeFileSync(file, png);
  return png;
}

// ---- just enough PNG to look at a screenshot's pixels (8-bit RGB/RGBA, not interlaced)

export function decodePng(png) {
  let pos = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (pos < png.length) {
    const length = png.readUInt32BE(pos);
    const kind = png.toString('latin1', pos + 4, pos + 8);
    const body = png.subarray(pos + 8, pos + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || interlace !== 0 || (colour !== 2 && colour !== 6)) throw new Error(`unsupported PNG ${depth}/${colour}/${interlace}`);
      channels = colour === 6 ? 4 : 3;
    } else if (kind === 'IDAT') data.push(body);
    else if (kind === 'IEND') break;
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

/** How many distinct colours (quantised to 4 bits a channel) a region of the image holds. */
export function colourCount({ width, height, channels, pixels }, box = { x: 0, y: 0, width, height }) {
  const seen = new Set();
  for (let y = box.y; y < Math.min(height, box.y + box.height); y += 2) {
    for (let x = box.x; x < Math.min(width, box.x + box.width); x += 2) {
      const i = (y * width + x) * channels;
      seen.add(((pixels[i] >> 4) << 8) | ((pixels[i + 1] >> 4) << 4) | (pixels[i + 2] >> 4));
    }
  }
  return seen.size;
}
