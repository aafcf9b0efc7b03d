// A 30-piece episode of 2 MiB pieces from the loopback fake service (MEDIA_URL), through the download
// manager with the real clock. The shell stand-in downloads each address with fetch and
// writes the file, as the native command does. Reports the wall time beyond the 3 s pauses.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, it, vi } from 'vitest';

import { makeStore } from '../frontend/src/core/store';
import { setTransport } from '../frontend/src/core/bridge';
import { BridgeShim } from '../frontend/src/core/bridgeShim';
import { addDownloadTask } from '../frontend/src/core/videosSlice';
import { realClock } from '../frontend/src/downloads/clock';
import { PIECE_PAUSE_MS, startDownloadManager } from '../frontend/src/downloads/manager';

const PIECES = Number(process.env.PIECES ?? 30);
const SIZE = 2 * 1024 * 1024;

it(`downloads ${PIECES} pieces of 2 MiB`, async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const media = process.env.MEDIA_URL;
  if (!media) throw new Error('MEDIA_URL: the fake media host (downloads_overhead.sh starts it)');
  const dir = mkdtempSync(join(tmpdir(), 'morvale-dl-bench-'));
  const http = (url: string) => url.replace(/^https:/, 'http:');
  const shim = new BridgeShim();
  shim.appDataDir = dir;
  let bytes = 0;
  shim.handle('download_file_from_url', async ({ url, relativePath, filename }) => {
    const res = await fetch(http(String(url)));
    if (res.status >= 400) throw `Ошибка HTTP: ${res.status}`;
    const body = Buffer.from(await res.arrayBuffer());
    const folder = join(dir, String(relativePath));
    (await import('node:fs')).mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, String(filename)), body);
    bytes += body.length;
    return body.length / 1048576;
  });
  setTransport(shim);

  const store = makeStore();
  const src = `${media}/dl/bench/index.m3u8?pieces=${PIECES}&size=${SIZE}`;
  const stop = startDownloadManager(store, {
    clock: realClock,
    fetchPlaylist: async (u) => (await fetch(u)).text(),
  });
  const t0 = performance.now();
  store.dispatch(
    addDownloadTask({ title: 'bench 1 эп. в X (720p)', src, anime_id: 1, episode: 1, translation: 'X', quality: 720, fragsDone: 0, fragsAll: 999 }),
  );
  await vi.waitFor(() => expect(store.getState().videos.videos.downloadTasks).toEqual([]), { timeout: 600_000, interval: 20 });
  const wall = performance.now() - t0;
  stop();
  const pauses = PIECES * PIECE_PAUSE_MS;
  const over = wall - pauses;
  const frags = JSON.parse(shim.files.get('frags.json') ?? '[]');
  console.info(
    `pieces=${PIECES} MiB=${(bytes / 1048576).toFixed(1)} wall_ms=${wall.toFixed(0)} pauses_ms=${pauses} ` +
      `overhead_ms=${over.toFixed(0)} overhead_pct=${((over / pauses) * 100).toFixed(2)} records=${frags.length}`,
  );
  expect(frags).toHaveLength(PIECES + 1);
  rmSync(dir, { recursive: true, force: true });
}, 700_000);
