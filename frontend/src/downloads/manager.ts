// Runs the store's download tasks: the playlist first, then its pieces one at a time,
// each recorded in frags.json, with progress in the store, stop requests honoured before
// every piece and every retry, and the pace held under the volume caps.
import type { Store } from '@reduxjs/toolkit';

import { loadApiClient } from '../core/apiAccess';
import type { RootState } from '../core/store';
import { selectCurrentPage } from '../core/commonSlice';
import { sha256Hex } from '../core/helpers';
import type { DownloadTask } from '../core/records';
import { logRequestError } from '../core/requestError';
import {
  addDownloadTask,
  isSameTask,
  stopNames,
  removeTask,
  selectDownloadTasks,
  selectTasksToCancel,
  updateTaskStat,
} from '../core/videosSlice';
import { pieceKey } from './pieceKey';
import { downloadClock, type Clock } from './clock';
import {
  addDownloadedEpisode,
  DOWNLOADS_FOLDER,
  downloadFile,
  downloadFileWithRetry,
  getAppDataDir,
  loadDownloadTasks,
  localPiecePath,
  pieceFileName,
  recordFragment,
  saveDownloadTasks,
  sweepDownloadsFolder,
} from './records';

export const PIECE_PAUSE_MS = 3_000;
export const VOLUME_WAIT_MS = 10_000;
export const VOLUME_RESET_MS = 60_000;
/** MiB per minute over all tasks: while the player is open, and otherwise. */
export const VOLUME_CAP_PLAYER = 50;
export const VOLUME_CAP = 120;

/** The playlist's piece addresses: lines that begin with "https", in order. */
export function playlistPieces(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.replace(/\r$/, ''))
    .filter((line) => line.startsWith('https'));
}

/** Absolute address: the API client sends it to its own host, without the bearer token. */
export async function requestPlaylist(src: string): Promise<string> {
  const { apiClient } = await loadApiClient();
  const res = await apiClient.get<string>(src, { responseType: 'text', transformResponse: [(data: unknown) => data] });
  return typeof res.data === 'string' ? res.data : '';
}

type DownloadStore = Pick<Store<RootState>, 'getState' | 'dispatch' | 'subscribe'>;

export interface ManagerOptions {
  clock?: Clock;
  fetchPlaylist?: (src: string) => Promise<string>;
  /** Runs once before any task starts (default: the downloads folder sweep). */
  beforeStart?: () => Promise<void>;
}

const taskKey = (t: { title: string; anime_id?: number }) => `${t.anime_id ?? ''}\u0001${t.title}`;

/** Starts managing the store's tasks; the result stops the manager (tasks quit before their next piece). */
export function startDownloadManager(store: DownloadStore, options: ManagerOptions = {}): () => void {
  const clock = options.clock ?? downloadClock();
  const fetchPlaylist = options.fetchPlaylist ?? requestPlaylist;
  const started = new Set<string>();
  let volume = 0;
  let disposed = false;
  let seen: DownloadTask[] | undefined;

  const cancelReset = clock.every(VOLUME_RESET_MS, () => {
    volume = 0;
  });

  const othersThan = (task: DownloadTask) => selectDownloadTasks(store.getState()).filter((t) => !isSameTask(t, task));

  // Whether the saved tasks could not be read when they were last asked for: until they
  // are, the store's list is not written over them.
  let savedUnread = false;
  const restore = () =>
    loadDownloadTasks().then((saved) => {
      if (disposed) return;
      savedUnread = saved === undefined;
      const known = selectDownloadTasks(store.getState());
      for (const t of saved ?? [])
        if (t && typeof t.title === 'string' && t.done !== true && !known.some((k) => isSameTask(k, t))) store.dispatch(addDownloadTask(t));
      // Nothing was added: the store's list goes to the file now.
      if (!savedUnread && selectDownloadTasks(store.getState()) === known && known.length > 0) void saveDownloadTasks(known);
    });

  // The task leaves the file before the store, so the restore that runs when the list
  // becomes empty never brings it back.
  const end = async (task: DownloadTask) => {
    if (savedUnread) await restore();
    await saveDownloadTasks(othersThan(task));
    if (disposed) return;
    store.dispatch(removeTask({ title: task.title, anime_id: task.anime_id }));
    started.delete(taskKey(task));
  };

  const overCap = () => (selectCurrentPage(store.getState()) === 'player' && volume > VOLUME_CAP_PLAYER) || volume > VOLUME_CAP;

  async function run(task: DownloadTask): Promise<void> {
    const owner = { title: task.title, anime_id: task.anime_id };
    const stopRequested = () => disposed || selectTasksToCancel(store.getState()).some((c) => stopNames(c, task));

    let text = '';
    try {
      text = await fetchPlaylist(task.src);
    } catch {
      return end(task);
    }
    if (typeof text !== 'string' || text === '') return end(task);
    const pieces = playlistPieces(text);

    // Without the data directory the recorded paths would lead nowhere.
    const dir = await getAppDataDir();
    if (!dir) return end(task);
    const listName = pieceFileName(await sha256Hex(task.src), true);
    if (!((await downloadFile(task.src, DOWNLOADS_FOLDER, listName)) > 0)) return end(task);
    await recordFragment(pieceKey(task.src), await localPiecePath(dir, listName), owner);

    let done = 0;
    for (const url of pieces) {
      if (disposed) return;
      if (stopRequested()) return end(task);
      if (overCap()) await clock.sleep(VOLUME_WAIT_MS);
      const name = pieceFileName(await sha256Hex(url), false);
      const size = await downloadFileWithRetry(url, DOWNLOADS_FOLDER, name, { clock, stopped: stopRequested });
      if (disposed) return;
      if (size === undefined) return end(task);
      volume += size;
      await recordFragment(pieceKey(url), await localPiecePath(dir, name), owner);
      done += 1;
      store.dispatch(updateTaskStat({ title: task.title, anime_id: task.anime_id, done, all: pieces.length }));
      await clock.sleep(PIECE_PAUSE_MS);
    }
    if (disposed) return;

    await addDownloadedEpisode({
      anime_id: Number(task.anime_id),
      episode: Number(task.episode),
      translation: String(task.translation ?? ''),
      quality: Number(task.quality),
      title: task.title,
    });
    return end(task);
  }

  function start(task: DownloadTask) {
    started.add(taskKey(task));
    run(task).catch(async (e) => {
      logRequestError(e, 'download task error');
      await end(task).catch(() => undefined);
    });
  }

  function onChange() {
    if (disposed) return;
    const tasks = selectDownloadTasks(store.getState());
    if (tasks === seen) return;
    seen = tasks;
    if (tasks.length === 0 || savedUnread) void restore();
    else void saveDownloadTasks(tasks);
    for (const t of tasks) if (!started.has(taskKey(t))) start(t);
  }

  // Tasks wait for the sweep, so it never sees a piece that is not recorded yet.
  const ready = (options.beforeStart ?? sweepDownloadsFolder)().catch((e) => console.error('sweep error', e));
  const unsubscribe = store.subscribe(() => void ready.then(onChange));
  void ready.then(onChange);
  return () => {
    disposed = true;
    unsubscribe();
    cancelReset();
  };
}
