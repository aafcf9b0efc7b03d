// Set-up of the player's browser tests: the testbed page built from the front end, the
// fake service on free ports (the page's requests to the profile's hosts are carried
// there), real media on a TLS host with a CA made for the run, and a shell stand-in
// whose read_local_file reads the real disk.
import { readFileSync, rmSync } from 'node:fs';

import { generateMedia, makeTestCa, startHlsHost } from '../fake-service/hlsMedia.mjs';
import { start } from '../fake-service/main.mjs';
import { buildFrontend, launch, serve, shellStandIn } from './harness.mjs';
import { routeProfileHosts } from './service.mjs';

export const BED_PATH = 'src/player/testbed/index.html';

export const buildTestbed = () =>
  buildFrontend({ config: 'src/player/testbed/vite.config.ts', prefix: 'morvale-player-bed-', what: 'testbed' });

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
    const svc = await step(() => start(), (v) => v.close());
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

/**
 * A fresh context on the testbed. files: cache-folder JSON files by name (values are
 * JSON-encoded); init: a script run in the page before its own.
 */
export async function openBed(env, { files = {}, storage = {}, clock = false, init } = {}) {
  const context = await env.chromium.browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1024, height: 650 } });
  await routeProfileHosts(context, env.svc);
  await context.exposeBinding('__readLocalFile', (_source, path) => readFileSync(path).toString('base64'));
  const text = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]));
  // Local files are read through the test process.
  await context.addInitScript(shellStandIn, {
    files: text,
    answers: { update_rich_presence: null, get_appdata_dir: '/data' },
    localFiles: true,
  });
  await context.addInitScript((entries) => {
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, storage);
  if (init) await context.addInitScript(init);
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
export async function waitPlaying(page, from = 0, seconds = 0.5, timeout = 20000) {
  try {
    return await page.waitForFunction(
      ([f, s]) => {
        const v = document.querySelector('video');
        return v && !v.paused && v.readyState >= 3 && v.currentTime >= f + s;
      },
      [from, seconds],
      { timeout },
    );
  } catch (e) {
    // Where the element stood says which side stalled: the loader, the buffer or playback.
    const state = await page
      .evaluate(() => {
        const v = document.querySelector('video');
        if (!v) return 'no video element';
        const ranges = [...Array(v.buffered.length).keys()].map((i) => [v.buffered.start(i), v.buffered.end(i)]);
        const log = (window.__bed?.hlsLog ?? []).slice(-60).join('\n');
        return JSON.stringify({ src: v.currentSrc, time: v.currentTime, paused: v.paused, ready: v.readyState, network: v.networkState, error: v.error?.message ?? v.error?.code ?? null, buffered: ranges }) + '\nlibrary log:\n' + log;
      })
      .catch((err) => `unreadable: ${err.message}`);
    e.message += `\nvideo: ${state}`;
    throw e;
  }
}
