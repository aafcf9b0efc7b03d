// Set-up of the player's browser tests: the testbed page built from the front end, the
// fake service on the local profile's ports, real media on a TLS host with a CA made
// for the run, and a shell stand-in whose read_local_file reads the real disk.
import { spawnSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { generateMedia, makeTestCa, startHlsHost } from '../fake-service/hlsMedia.mjs';
import { start } from '../fake-service/main.mjs';
import { launch, serve } from './harness.mjs';

const frontend = resolve(fileURLToPath(new URL('../../frontend', import.meta.url)));
export const BED_PATH = 'src/player/testbed/index.html';

export function buildTestbed() {
  const dist = mkdtempSync(join(tmpdir(), 'morvale-player-bed-'));
  const r = spawnSync(join(frontend, 'node_modules/.bin/vite'), ['build', '--config', 'src/player/testbed/vite.config.ts', '--logLevel', 'error'], {
    cwd: frontend,
    env: { ...process.env, MORVALE_DIST: dist, MORVALE_PROFILE: 'local' },
    encoding: 'utf8',
  });
  if (r.status !== 0) throw new Error(`testbed build failed:\n${r.stdout}\n${r.stderr}`);
  return dist;
}

export async function setUp({ mediaDir } = {}) {
  // Whatever was started is closed again when a later step fails, so a failed set-up
  // never leaves a server holding the test process open.
  const undo = [];
  const step = async (open, close) => {
    const value = await open();
    undo.unshift(() => close(value));
    return value;
  };
  try {
    const dist = await step(buildTestbed, (d) => rmSync(d, { recursive: true, force: true }));
    const server = await step(() => serve(dist), (s) => s.close());
    const ca = await step(makeTestCa, (c) => rmSync(c.dir, { recursive: true, force: true }));
    const media = await step(
      () => mediaDir ?? generateMedia(),
      (m) => mediaDir || rmSync(m, { recursive: true, force: true }),
    );
    const svc = await step(start, (v) => v.close());
    const hls = await step(() => startHlsHost(svc, { dir: media, cert: ca.cert, key: ca.key }), (h) => h.close());
    const chromium = await step(launch, (c) => c.close());
    return {
      svc,
      hls,
      media,
      chromium,
      bedUrl: server.url + BED_PATH,
      async close() {
        for (const u of undo) await u();
      },
    };
  } catch (e) {
    for (const u of undo) await u();
    throw e;
  }
}

// In the page before the app's script. Local files are read through the test process.
function shellStandIn({ files }) {
  const calls = [];
  let next = 1;
  const answers = {
    read_json: ({ filename }) => (filename in files ? files[filename] : Promise.reject('Файл не найден')),
    write_json: ({ filename, data }) => void (files[filename] = data),
    read_local_file: async ({ path }) => {
      const b64 = await window.__readLocalFile(path);
      return Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    },
    update_rich_presence: () => null,
    get_appdata_dir: () => '/data',
    'plugin:app|version': () => '1.0.0',
    'plugin:event|listen': () => next++,
  };
  window.__shellCalls = calls;
  window.__shellFiles = files;
  window.__MORVALE_SHELL__ = {
    osType: 'linux',
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (answer) return Promise.resolve().then(() => answer(args));
      return cmd.startsWith('plugin:window|') ? Promise.resolve(null) : Promise.reject(`Command ${cmd} not found`);
    },
    transformCallback: () => next++,
    unregisterCallback() {},
  };
}

/** A fresh context on the testbed. files: cache-folder JSON files by name (values are JSON-encoded). */
export async function openBed(env, { files = {}, storage = {}, clock = false } = {}) {
  const context = await env.chromium.browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1024, height: 650 } });
  await context.exposeBinding('__readLocalFile', (_source, path) => readFileSync(path).toString('base64'));
  const text = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]));
  await context.addInitScript(shellStandIn, { files: text });
  await context.addInitScript((entries) => {
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, storage);
  const page = await context.newPage();
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  if (clock) await page.clock.install();
  await page.goto(env.bedUrl);
  await page.waitForFunction(() => window.__bed);
  return {
    page,
    logs,
    calls: () => page.evaluate(() => window.__shellCalls.map((c) => ({ cmd: c.cmd, args: c.args }))),
    state: () => page.evaluate(() => window.__bed.store.getState()),
    video: () =>
      page.evaluate(() => {
        const v = document.querySelector('video');
        return v && { time: v.currentTime, paused: v.paused, height: v.videoHeight, src: v.currentSrc, duration: v.duration };
      }),
    close: () => context.close(),
  };
}

/** Waits until the video has played at least `seconds` past `from`. */
export function waitPlaying(page, from = 0, seconds = 0.5, timeout = 20000) {
  return page.waitForFunction(
    ([f, s]) => {
      const v = document.querySelector('video');
      return v && !v.paused && v.readyState >= 3 && v.currentTime >= f + s;
    },
    [from, seconds],
    { timeout },
  );
}
