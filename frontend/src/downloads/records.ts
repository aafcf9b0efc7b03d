// The bookkeeping of offline downloads: piece records (frags.json), finished episodes
// (downloaded_episodes.json) and open tasks (download_tasks.json), and the native
// commands that fetch, locate and delete the piece files.
import { invoke, join } from '../core/bridge';
import { damagedCopyName, errorText, FILE_NOT_FOUND, MAX_DAMAGED_COPIES, updateJsonFile } from '../core/persistence/jsonFile';
import type { DownloadTask } from '../core/records';
import { isSameTask } from '../core/videosSlice';
import { downloadClock, type Clock } from './clock';

export const FRAGS_FILE = 'frags.json';
export const DOWNLOADED_FILE = 'downloaded_episodes.json';
export const TASKS_FILE = 'download_tasks.json';
export const DOWNLOADS_FOLDER = 'frags';
export const RETRY_WAIT_MS = 61_000;

export interface PieceRecord {
  server: string;
  local: string;
  epTitle: string;
  /** Present on records written since titles are told apart by id; older ones lack it. */
  anime_id?: number;
}

export interface DownloadedEpisode {
  anime_id: number;
  episode: number;
  translation: string;
  quality: number;
  title: string;
}

export interface DownloadOwner {
  title: string;
  anime_id?: number;
}

/** Whether a piece was downloaded by the task or episode `owner` names. */
export const pieceOf = (piece: PieceRecord, owner: DownloadOwner): boolean =>
  isSameTask({ title: piece.epTitle, anime_id: piece.anime_id }, owner);

// ---- JSON files: every change is one queued load-change-save cycle

/**
 * A read that waits its turn behind the file's queued writes, so it sees every change asked
 * for before it (a piece just recorded, an episode just removed); undefined when the file
 * is there but could not be read.
 */
async function readListOrUnread<T>(filename: string): Promise<T[] | undefined> {
  let seen: T[] | undefined;
  await updateJsonFile<T[]>(filename, [], (current) => {
    seen = Array.isArray(current) ? current : [];
    return undefined;
  }).catch(() => undefined);
  return seen;
}

/** The same read where any failure reads as []. */
const readList = async <T>(filename: string): Promise<T[]> => (await readListOrUnread<T>(filename)) ?? [];

/** Fails when the record could not be written (the file could be neither read nor set aside, or the write failed). */
export async function recordFragment(server: string, local: string, owner: DownloadOwner): Promise<PieceRecord> {
  const record: PieceRecord = { server, local, epTitle: owner.title };
  if (owner.anime_id !== undefined) record.anime_id = owner.anime_id;
  let replaced: string[] = [];
  const written = await updateJsonFile<PieceRecord[]>(FRAGS_FILE, [], (all) => {
    const next = [...all.filter((p) => p?.server !== server), record];
    const named = new Set(next.map((p) => p?.local));
    replaced = all.filter((p) => p?.server === server && typeof p.local === 'string' && !named.has(p.local)).map((p) => p.local);
    return next;
  });
  // A piece that is not recorded cannot be played offline: its download fails.
  if (!written) throw new Error(`${FRAGS_FILE}: запись не сохранена`);
  // The replaced record's file is named by nothing now; the record went first, so a
  // failed write leaves the file with its record.
  if (replaced.length > 0) await deleteFiles(replaced);
  return record;
}

export const loadFragments = () => readList<PieceRecord>(FRAGS_FILE);

export async function removeFragments(pieces: readonly PieceRecord[]): Promise<void> {
  const gone = new Set(pieces.map((p) => p.local));
  await updateJsonFile<PieceRecord[]>(FRAGS_FILE, [], (all) => all.filter((p) => !gone.has(p?.local)));
}

export const loadDownloadedEpisodes = () => readList<DownloadedEpisode>(DOWNLOADED_FILE);

/** The qualities of this episode in this translation that are downloaded whole. */
export async function downloadedQualities(titleId: number, episode: number, translation: string): Promise<number[]> {
  const all = await loadDownloadedEpisodes();
  return all
    .filter((d) => Number(d.anime_id) === titleId && Number(d.episode) === Number(episode) && d.translation === translation)
    .map((d) => Number(d.quality));
}

/** Fails when the record could not be written: the episode would not show as downloaded. */
export async function addDownloadedEpisode(record: DownloadedEpisode): Promise<void> {
  const written = await updateJsonFile<DownloadedEpisode[]>(DOWNLOADED_FILE, [], (all) => [...all, record]);
  if (!written) throw new Error(`${DOWNLOADED_FILE}: запись не сохранена`);
}

/** Drops every record of that download (it may stand more than once); answers the rest. */
export async function removeDownloadedEpisode(record: DownloadOwner): Promise<DownloadedEpisode[]> {
  let rest: DownloadedEpisode[] = [];
  await updateJsonFile<DownloadedEpisode[]>(DOWNLOADED_FILE, [], (all) => {
    rest = all.filter((r) => !isSameTask(r, record));
    return rest;
  });
  return rest;
}

/** The saved tasks; undefined when the file is there but could not be read. */
export const loadDownloadTasks = () => readListOrUnread<DownloadTask>(TASKS_FILE);

export async function saveDownloadTasks(tasks: readonly DownloadTask[]): Promise<void> {
  await updateJsonFile<DownloadTask[]>(TASKS_FILE, [], () => [...tasks]);
}

// ---- native commands

export async function deleteFiles(paths: readonly string[]): Promise<void> {
  try {
    await invoke('delete_files_async', { paths: [...paths] });
  } catch (e) {
    console.error('delete_files error', errorText(e));
  }
}

/** The stored body's size in MiB, or -1 when the shell could not download it. */
export async function downloadFile(url: string, relativePath: string, filename: string): Promise<number> {
  try {
    const size = Number(await invoke<number>('download_file_from_url', { url, relativePath, filename }));
    return Number.isFinite(size) && size >= 0 ? size : -1;
  } catch (e) {
    console.error('download_file error', errorText(e));
    return -1;
  }
}

/**
 * Tries until a download succeeds, 61 s apart. `stopped` is asked before every retry:
 * when it says yes the result is undefined, so a piece that never succeeds can be given up.
 */
export async function downloadFileWithRetry(
  url: string,
  relativePath: string,
  filename: string,
  { clock = downloadClock(), stopped = () => false }: { clock?: Clock; stopped?: () => boolean } = {},
): Promise<number | undefined> {
  for (;;) {
    const size = await downloadFile(url, relativePath, filename);
    if (size >= 0) return size;
    await clock.sleep(RETRY_WAIT_MS);
    if (stopped()) return undefined;
  }
}

export async function getAppDataDir(): Promise<string> {
  try {
    return String((await invoke<string>('get_appdata_dir')) ?? '');
  } catch (e) {
    console.error('download_file error', errorText(e));
    return '';
  }
}

// What download_file_from_url is asked to name a piece: 64 hex digits and an extension.
const PIECE_FILE = /^[0-9a-f]{64}\.(?:ts|m3u8)$/;
const PIECE_NAMES = /[0-9a-f]{64}\.(?:ts|m3u8)/g;

const baseName = (path: unknown) => (typeof path === 'string' ? path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1) : '');

/**
 * The piece files that the damaged copies of frags.json set aside still name, every copy
 * kept so far; nothing when one of them cannot be read.
 */
async function namesInDamagedCopies(): Promise<string[] | undefined> {
  const names: string[] = [];
  for (let n = 1; n <= MAX_DAMAGED_COPIES; n++) {
    try {
      names.push(...((await invoke<string>('read_json', { filename: damagedCopyName(FRAGS_FILE, n) })).match(PIECE_NAMES) ?? []));
    } catch (e) {
      // The copies are numbered without gaps: the first missing one ends them.
      return errorText(e) === FILE_NOT_FOUND ? names : undefined;
    }
  }
  return names;
}

/**
 * Deletes the piece files of the downloads folder that no piece record names: files left
 * by a record that was dropped without its file, or by a download cut short between
 * the file and its record. Only names of our own form, only in that folder, and only when
 * every record could be read (the damaged file's copies count as records). Run it before any
 * download starts, or it would take a piece that is not recorded yet.
 */
export async function sweepDownloadsFolder(): Promise<void> {
  let files: string[];
  try {
    files = await invoke<string[]>('list_download_files', { relativePath: DOWNLOADS_FOLDER });
  } catch (e) {
    console.error('sweep error', errorText(e));
    return;
  }
  const ours = (Array.isArray(files) ? files : []).filter((n) => typeof n === 'string' && PIECE_FILE.test(n));
  if (ours.length === 0) return;
  let named: Set<string> | undefined;
  await updateJsonFile<PieceRecord[]>(FRAGS_FILE, [], (all) => {
    named = new Set(all.map((p) => baseName(p?.local)));
    return undefined;
  }).catch(() => undefined);
  const kept = await namesInDamagedCopies();
  if (!named || !kept) return;
  for (const n of kept) named.add(n);
  const unnamed = ours.filter((n) => !named!.has(n));
  if (unnamed.length === 0) return;
  const dir = await getAppDataDir();
  if (!dir) return;
  await deleteFiles(await Promise.all(unnamed.map((n) => localPiecePath(dir, n))));
}

/** The file a piece is stored in: SHA-256 of its full address, query included. */
export const pieceFileName = (hash: string, playlist: boolean) => `${hash}${playlist ? '.m3u8' : '.ts'}`;

/** Where download_file_from_url put a file of the downloads folder. */
export const localPiecePath = (appDataDir: string, filename: string) => join(appDataDir, DOWNLOADS_FOLDER, filename);
