import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { makeStore } from '../core/store';
import { setPage2 } from '../core/commonSlice';
import type { DownloadTask } from '../core/records';
import { addDownloadTask, cancelTask } from '../core/videosSlice';
import { VirtualClock } from './clock';
import { startDownloadManager } from './manager';
import { downloadFileWithRetry, type DownloadedEpisode, type PieceRecord } from './records';
import { downloadShell, type DownloadShell } from './testShell';

const MEDIA = 'https://media.test';

const task = (n: number, over: Partial<DownloadTask> = {}): DownloadTask => ({
  title: `Тестовый тайтл ${n} эп. в AniDUB (720p)`,
  src: `${MEDIA}/dl/${n}/index.m3u8?token=t${n}`,
  anime_id: 7,
  episode: n,
  translation: 'AniDUB',
  quality: 720,
  fragsDone: 0,
  fragsAll: 999,
  ...over,
});

const playlistOf = (pieces: string[], eol = '\n') =>
  ['#EXTM3U', '#EXT-X-TARGETDURATION:2', ...pieces.flatMap((p) => ['#EXTINF:2.0,', p]), '#EXT-X-ENDLIST', ''].join(eol);
const piecesOf = (t: DownloadTask, count: number) => Array.from({ length: count }, (_, i) => `${MEDIA}/dl/${t.episode}/seg${i}.ts?token=x`);

let ds: DownloadShell;
let clock: VirtualClock;
let playlists: Map<string, string>;
let stopManager: (() => void) | undefined;

beforeEach(() => {
  ds = downloadShell();
  clock = new VirtualClock();
  playlists = new Map();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  stopManager?.();
  stopManager = undefined;
  // File updates still queued must land in this test's shell, not the next one's.
  await settle();
  vi.restoreAllMocks();
});

function run(store = makeStore()) {
  stopManager = startDownloadManager(store, {
    clock,
    fetchPlaylist: async (src) => {
      const text = playlists.get(src);
      if (text === undefined) throw new Error('404');
      return text;
    },
  });
  return store;
}

const frags = () => ds.readJson<PieceRecord[]>('frags.json') ?? [];
const finished = () => ds.readJson<DownloadedEpisode[]>('downloaded_episodes.json') ?? [];
const savedTasks = () => ds.readJson<DownloadTask[]>('download_tasks.json') ?? [];
const idle = (store: ReturnType<typeof makeStore>) =>
  vi.waitFor(() => expect(store.getState().videos.videos.downloadTasks).toEqual([]));
// The manager writes the task file after the store changes; let the queue drain.
const settle = () => new Promise((r) => setTimeout(r, 30));

describe('download manager', () => {
  it('restores the open tasks of the task file, starts each once, and none comes back', async () => {
    const open = [task(1), task(2), task(3)];
    for (const t of open) playlists.set(t.src, playlistOf(piecesOf(t, 2)));
    ds.shim.files.set('download_tasks.json', JSON.stringify([...open, task(4, { done: true })]));

    const store = run();
    await vi.waitFor(() => expect(finished()).toHaveLength(3));
    await idle(store);
    await settle();

    for (const t of open) expect(ds.fetched.filter((u) => u === t.src)).toHaveLength(1);
    expect(ds.fetched.some((u) => u.includes('/dl/4/'))).toBe(false);
    expect(finished().map((r) => r.episode).sort()).toEqual([1, 2, 3]);
    expect(frags()).toHaveLength(9);
    expect(savedTasks()).toEqual([]);
    expect(store.getState().videos.videos.downloadTasks).toEqual([]);
  });

  it.each([
    ['no pieces', playlistOf([]), 0],
    ['CRLF line ends', playlistOf(piecesOf(task(5), 3), '\r\n'), 3],
  ])('a playlist with %s records its pieces and the finished episode', async (_name, text, count) => {
    const t = task(5);
    playlists.set(t.src, text);
    const store = run();
    store.dispatch(addDownloadTask(t));
    await idle(store);
    await settle();

    const records = frags();
    expect(records).toHaveLength(count + 1);
    expect(records[0]).toMatchObject({ server: 'dl/5/index.m3u8', epTitle: t.title, anime_id: 7 });
    expect(records[0].local).toMatch(/^\/home\/user\/\.local\/share\/net\.morvale\.papp\/frags\/[0-9a-f]{64}\.m3u8$/);
    for (const r of records.slice(1)) expect(r.server).toMatch(/^dl\/5\/seg\d\.ts$/);
    expect(ds.fetched.slice(1)).toEqual(piecesOf(t, count));
    expect(finished()).toEqual([{ anime_id: 7, episode: 5, translation: 'AniDUB', quality: 720, title: t.title }]);
    expect(savedTasks()).toEqual([]);
    if (count === 0) expect(ds.shim.calls.filter((c) => c.cmd === 'download_file_from_url')).toHaveLength(1);
  });

  it('reports progress after every piece, pausing 3 s after each, the last one too', async () => {
    const t = task(15);
    const pieces = piecesOf(t, 3);
    playlists.set(t.src, playlistOf(pieces));
    const store = makeStore();
    const progress: string[] = [];
    store.subscribe(() => {
      const now = store.getState().videos.videos.downloadTasks[0];
      const line = now ? `${now.fragsDone}/${now.fragsAll}${now.done ? ' done' : ''}` : 'gone';
      if (progress.at(-1) !== line) progress.push(line);
    });
    const startedAt: number[] = [];
    ds.onDownload = (url) => void (pieces.includes(url) && startedAt.push(clock.now));
    let finishedAt = -1;
    const write = ds.shim.files.set.bind(ds.shim.files);
    ds.shim.files.set = (name, text) => {
      if (name === 'downloaded_episodes.json') finishedAt = clock.now;
      return write(name, text);
    };
    run(store);
    store.dispatch(addDownloadTask(t));
    await idle(store);

    expect(progress).toEqual(['0/999', '1/3', '2/3', '3/3 done', 'gone']);
    expect(startedAt).toEqual([0, 3_000, 6_000]);
    expect(finishedAt).toBe(9_000);
  });

  it('a download cut short by a restart resumes from the task file with its progress', async () => {
    const t = task(16);
    const pieces = piecesOf(t, 3);
    playlists.set(t.src, playlistOf(pieces));
    const first = run();
    // The application closes while the second piece downloads.
    ds.onDownload = (url) => {
      if (url === pieces[1]) stopManager!();
    };
    first.dispatch(addDownloadTask(t));
    await vi.waitFor(() => expect(ds.fetched).toContain(pieces[1]));
    await settle();
    expect(savedTasks()).toEqual([{ ...t, fragsDone: 1, fragsAll: 3 }]);
    expect(finished()).toEqual([]);

    ds.onDownload = undefined;
    const again = run();
    await vi.waitFor(() => expect(finished()).toHaveLength(1));
    await idle(again);
    await settle();
    expect(ds.fetched.filter((u) => u === t.src)).toHaveLength(2);
    expect(ds.fetched.slice(-3)).toEqual(pieces);
    expect(frags().map((r) => r.server)).toEqual(['dl/16/index.m3u8', 'dl/16/seg0.ts', 'dl/16/seg1.ts', 'dl/16/seg2.ts']);
    expect(savedTasks()).toEqual([]);
  });

  it('a stop that arrives during the playlist steps leaves only the playlist', async () => {
    const t = task(6);
    playlists.set(t.src, playlistOf(piecesOf(t, 3)));
    const store = run();
    ds.onDownload = (url) => {
      if (url === t.src) store.dispatch(cancelTask(t));
    };
    store.dispatch(addDownloadTask(t));
    await idle(store);
    await settle();

    expect(frags().map((r) => r.server)).toEqual(['dl/6/index.m3u8']);
    expect(finished()).toEqual([]);
    expect(savedTasks()).toEqual([]);
  });

  it('a stop during the retries of a piece that always fails ends the task', async () => {
    const t = task(8);
    const [first] = piecesOf(t, 2);
    playlists.set(t.src, playlistOf(piecesOf(t, 2)));
    ds.failures.set(first, Infinity);
    const store = run();
    ds.onDownload = (url, attempt) => {
      if (url === first && attempt === 3) store.dispatch(cancelTask({ title: t.title, src: '', anime_id: 7 }));
    };
    store.dispatch(addDownloadTask(t));
    await idle(store);

    expect(ds.fetched.filter((u) => u === first)).toHaveLength(3);
    expect(clock.waits.filter((w) => w === 61_000)).toHaveLength(3);
    expect(frags().map((r) => r.server)).toEqual(['dl/8/index.m3u8']);
    expect(finished()).toEqual([]);
  });

  // Pieces of 51 MiB: on the player page every piece after the first waits; elsewhere
  // the counter passes 120 only before the fourth.
  it.each([
    ['player', [false, true, true, true]],
    ['index', [false, false, false, true]],
  ] as const)('volume caps on the %s page', async (page, expected) => {
    const t = task(9);
    const pieces = piecesOf(t, 4);
    playlists.set(t.src, playlistOf(pieces));
    for (const p of pieces) ds.sizes.set(p, 51);
    const store = makeStore();
    store.dispatch(setPage2({ page }));
    const waited: boolean[] = [];
    ds.onDownload = (url) => {
      if (!pieces.includes(url)) return;
      waited.push(clock.waits.at(-1) === 10_000);
    };
    run(store);
    store.dispatch(addDownloadTask(t));
    await idle(store);
    expect(waited).toEqual(expected);
  });

  it.each([
    ['without a reset, the third piece waits', false, 1],
    ['a reset during the second piece lets the third go at once', true, 0],
  ])('the minute timer: %s', async (_name, reset, waits) => {
    const t = task(10);
    const pieces = piecesOf(t, 3);
    playlists.set(t.src, playlistOf(pieces));
    for (const p of pieces) ds.sizes.set(p, 100);
    ds.onDownload = (url) => {
      if (reset && url === pieces[1]) clock.advance(60_000);
    };
    const store = run();
    store.dispatch(addDownloadTask(t));
    await idle(store);
    expect(clock.waits.filter((w) => w === 10_000)).toHaveLength(waits);
  });

  // The shell's answer for a record file whose bytes are not text; set_aside_json moves it.
  it.each([
    ['not UTF-8', 'frags.json', 'stream did not contain valid UTF-8'],
    ['cut inside a multi-byte character', 'downloaded_episodes.json', 'stream did not contain valid UTF-8'],
  ])('a record file that is not text (%s) is set aside and the download records everything', async (_n, file, error) => {
    const t = task(21);
    playlists.set(t.src, playlistOf(piecesOf(t, 2)));
    ds.shim.files.set(file, '[]');
    let unreadable = true;
    ds.shim.handle('read_json', ({ filename }) => {
      const text = ds.shim.files.get(String(filename));
      if (filename === file && unreadable) return Promise.reject(error);
      return text === undefined ? Promise.reject('Файл не найден') : text;
    });
    ds.shim.handle('set_aside_json', ({ filename }) => {
      unreadable = false;
      ds.shim.files.set(`${filename}.damaged`, ds.shim.files.get(String(filename))!);
      ds.shim.files.delete(String(filename));
      return null;
    });
    const store = run();
    store.dispatch(addDownloadTask(t));
    await idle(store);
    await settle();
    expect(frags()).toHaveLength(3);
    expect(finished()).toEqual([{ anime_id: 7, episode: 21, translation: 'AniDUB', quality: 720, title: t.title }]);
    expect(ds.shim.files.has(`${file}.damaged`)).toBe(true);
  });

  // A read that fails for a passing reason costs no record: nothing is moved or written
  // over, and what the files held is there once they read again.
  it.each([
    ['without permission', 'downloaded_episodes.json', 'Permission denied (os error 13)'],
    ['an I/O error', 'frags.json', 'Input/output error (os error 5)'],
    ['an I/O error', 'download_tasks.json', 'Input/output error (os error 5)'],
  ])('a record file that cannot be read for a moment (%s, %s) keeps its records', async (_n, file, error) => {
    const earlier = task(30);
    const records: Record<string, unknown[]> = {
      'frags.json': [{ server: '/dl/30/seg0.ts', local: '/d/frags/x.ts', epTitle: earlier.title, anime_id: 7 }],
      'downloaded_episodes.json': [{ anime_id: 7, episode: 30, translation: 'AniDUB', quality: 720, title: earlier.title }],
      'download_tasks.json': [earlier],
    };
    const kept = JSON.stringify(records[file]);
    ds.shim.files.set(file, kept);
    let failing = true;
    ds.shim.handle('read_json', ({ filename }) => {
      const text = ds.shim.files.get(String(filename));
      if (filename === file && failing) return Promise.reject(error);
      return text === undefined ? Promise.reject('Файл не найден') : text;
    });
    const t = task(23);
    playlists.set(t.src, playlistOf(piecesOf(t, 2)));
    playlists.set(earlier.src, playlistOf(piecesOf(earlier, 2)));
    const store = run();
    store.dispatch(addDownloadTask(t));
    await vi.waitFor(() => expect(ds.shim.calls.filter((c) => c.cmd === 'read_json' && c.args.filename === file).length).toBeGreaterThan(0));
    await idle(store);
    await settle();
    expect(ds.shim.calls.some((c) => c.cmd === 'set_aside_json')).toBe(false);
    expect(ds.shim.files.has(`${file}.damaged`)).toBe(false);
    expect(ds.shim.files.get(file)).toBe(kept);
    // Readable again: the next download finds the earlier records beside its own.
    failing = false;
    const next = task(24);
    playlists.set(next.src, playlistOf(piecesOf(next, 2)));
    store.dispatch(addDownloadTask(next));
    await idle(store);
    await settle();
    const now = JSON.parse(ds.shim.files.get(file)!) as { title?: string; epTitle?: string }[];
    if (file === 'download_tasks.json') expect(finished().map((e) => e.episode)).toEqual(expect.arrayContaining([24, 30]));
    else expect(now.map((r) => r.epTitle ?? r.title)).toEqual(expect.arrayContaining([earlier.title, next.title]));
  });

  it.each([
    ['a piece', 'frags.json'],
    ['the finished episode', 'downloaded_episodes.json'],
  ])('a download whose %s cannot be recorded fails instead of finishing', async (_n, file) => {
    const t = task(22);
    playlists.set(t.src, playlistOf(piecesOf(t, 2)));
    ds.shim.handle('read_json', ({ filename }) => {
      const text = ds.shim.files.get(String(filename));
      if (filename === file) return Promise.reject('Input/output error (os error 5)');
      return text === undefined ? Promise.reject('Файл не найден') : text;
    });
    ds.shim.handle('set_aside_json', () => Promise.reject('Read-only file system (os error 30)'));
    const store = run();
    store.dispatch(addDownloadTask(t));
    await idle(store);
    await settle();
    expect(finished()).toEqual([]);
    if (file === 'frags.json') expect(ds.fetched).toHaveLength(1);
    expect(savedTasks()).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('download task error', expect.anything());
  });

  it('a failing playlist, an empty one and a missing data directory fail the task silently', async () => {
    const store = run();
    const missing = task(11);
    const empty = task(12);
    playlists.set(empty.src, '');
    store.dispatch(addDownloadTask(missing));
    store.dispatch(addDownloadTask(empty));
    await idle(store);
    ds.shim.appDataDir = '';
    const noDir = task(13);
    playlists.set(noDir.src, playlistOf(piecesOf(noDir, 1)));
    store.dispatch(addDownloadTask(noDir));
    await idle(store);
    await settle();
    expect(ds.fetched).toEqual([]);
    expect(frags()).toEqual([]);
    expect(finished()).toEqual([]);
    expect(savedTasks()).toEqual([]);
  });

  it('two titles whose names share 16 characters download the same episode side by side', async () => {
    const a = task(14, { anime_id: 1, src: `${MEDIA}/dl/a14/index.m3u8` });
    const b = task(14, { anime_id: 2, src: `${MEDIA}/dl/b14/index.m3u8` });
    const piecesA = [`${MEDIA}/dl/a14/seg0.ts`, `${MEDIA}/dl/a14/seg1.ts`];
    const piecesB = [`${MEDIA}/dl/b14/seg0.ts`, `${MEDIA}/dl/b14/seg1.ts`];
    playlists.set(a.src, playlistOf(piecesA));
    playlists.set(b.src, playlistOf(piecesB));
    const store = run();
    // Stopping the first title's download (it takes effect after the piece under way)
    // must leave the second one alone.
    ds.onDownload = (url) => {
      if (url === piecesA[0]) store.dispatch(cancelTask(a));
    };
    store.dispatch(addDownloadTask(a));
    store.dispatch(addDownloadTask(b));
    expect(store.getState().videos.videos.downloadTasks).toHaveLength(2);
    await idle(store);
    await settle();

    expect(finished()).toEqual([expect.objectContaining({ anime_id: 2, title: b.title })]);
    const byTitle = (id: number) => frags().filter((r) => r.anime_id === id).map((r) => r.server);
    expect(byTitle(1)).toEqual(['dl/a14/index.m3u8', 'dl/a14/seg0.ts']);
    expect(byTitle(2)).toEqual(['dl/b14/index.m3u8', 'dl/b14/seg0.ts', 'dl/b14/seg1.ts']);
  });
});

describe('downloadFileWithRetry', () => {
  it('waits 61 s after each failure and answers the first success', async () => {
    const url = `${MEDIA}/dl/piece.ts`;
    ds.failures.set(url, 2);
    ds.sizes.set(url, 2);
    const at: number[] = [];
    ds.onDownload = () => at.push(clock.now);
    expect(await downloadFileWithRetry(url, 'frags', 'x.ts', { clock })).toBe(2);
    expect(at).toEqual([0, 61_000, 122_000]);
  });
});
