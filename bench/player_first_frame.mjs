// Time to first frame of the player in headless Chromium with the shell stand-in, against
// the fake service and its TLS media host on loopback: from opening the player on a title
// (the page transition's 500 ms wait left out) to the first painted frame, online, and
// offline from pieces recorded in frags.json with the media host unreachable.
// Run: node bench/player_first_frame.mjs [runs]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { mediaUrls, pieceFiles, playlist } from '../testing/fake-service/hlsMedia.mjs';
import { openBed, setUp } from '../testing/browser/player-harness.mjs';

const runs = Number(process.argv[2] ?? 5);
const env = await setUp();
const media = mediaUrls(env.hls.url);
const title = env.svc.data.titles[0];

async function firstFrame({ online = false, ...options }) {
  const bed = await openBed(env, options);
  try {
    // Online: the connection info is known, as the application root has it before the player opens.
    if (online) await bed.page.evaluate(() => window.__bed.store.dispatch(window.__bed.actions.setInternetInfo({ ip: '127.0.0.1' })));
    return await bed.page.evaluate(
      (t) =>
        new Promise((done) => {
          const t0 = performance.now();
          window.__bed.open(t);
          const poll = () => {
            const v = document.querySelector('video');
            if (v && v.readyState >= 2 && 'requestVideoFrameCallback' in v) {
              v.requestVideoFrameCallback(() => {
                const total = performance.now() - t0;
                // Where the time went: each request's start and end after the opening.
                const steps = performance
                  .getEntriesByType('resource')
                  .filter((e) => e.startTime >= t0)
                  .map((e) => [new URL(e.name).pathname.replace(/^\/hls\/\d+\//, ''), Math.round(e.startTime - t0), Math.round(e.responseEnd - t0)]);
                done({ total, steps });
              });
              return;
            }
            requestAnimationFrame(poll);
          };
          poll();
        }),
      title,
    );
  } finally {
    await bed.close();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// Median start and end of each request kind over the runs, as milliseconds after the opening.
function where(results) {
  const kinds = new Map();
  for (const r of results)
    for (const [path, start, end] of r.steps) {
      const kind = path.replace(/\d+/g, 'N');
      if (!kinds.has(kind)) kinds.set(kind, { starts: [], ends: [] });
      const k = kinds.get(kind);
      if (k.starts.length < results.indexOf(r) + 1) k.starts.push(start), k.ends.push(end);
    }
  return [...kinds].map(([kind, k]) => `  ${kind}: ${median(k.starts)}-${median(k.ends)} ms`).join('\n');
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, min ${s[0].toFixed(0)}, max ${s[s.length - 1].toFixed(0)} (${s.length} runs)`;
};

try {
  env.svc.player.primary = () => [{ quality: 720, src: media.hls(720) }, { quality: 480, src: media.hls(480) }];
  const online = [];
  for (let i = 0; i < runs; i++) online.push(await firstFrame({ online: true }));
  console.log(`online, 720p from the media host: ${stats(online.map((r) => r.total))}`);
  console.log(where(online));

  const dir = mkdtempSync(join(tmpdir(), 'morvale-bench-frags-'));
  writeFileSync(join(dir, 'list.m3u8'), playlist(env.media, 240, env.hls.url, '?token=old'));
  const key = (u) => new URL(u).pathname.slice(1);
  const frags = [
    { server: key(media.token(240)), local: join(dir, 'list.m3u8'), epTitle: 'bench' },
    ...pieceFiles(env.media, 240).map((f, n) => ({ server: key(media.piece(240, n)), local: join(env.media, '240', f), epTitle: 'bench' })),
  ];
  env.svc.player.primary = () => [{ quality: 240, src: media.token(240, 'new') }];
  env.svc.player.kodik = () => [];
  env.hls.offline = true;
  const offline = [];
  for (let i = 0; i < runs; i++) offline.push(await firstFrame({ files: { 'frags.json': frags } }));
  console.log(`offline, downloaded episode from disk (${frags.length} records): ${stats(offline.map((r) => r.total))}`);
  console.log(where(offline));
  rmSync(dir, { recursive: true, force: true });
} finally {
  await env.close();
}
