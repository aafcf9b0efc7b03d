// JSON files of the cache folder, through the native read_json / write_json commands.
import { invoke, join } from '../bridge';

export const FILE_NOT_FOUND = 'Файл не найден';
export const CACHE_FOLDER = 'cache';

// Native failures arrive as plain texts; anything else is reduced to its message.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** Writes the value as 2-space-indented JSON. Never fails: a failure is only logged. */
export async function saveJsonFile(filename: string, value: unknown): Promise<void> {
  await writeJsonFile(filename, value);
}

async function writeJsonFile(filename: string, value: unknown): Promise<boolean> {
  try {
    await invoke('write_json', { filename, data: JSON.stringify(value, null, 2) });
    console.log('Данные сохранены!');
    return true;
  } catch (e) {
    console.error('Ошибка сохранения:', errorText(e));
    return false;
  }
}

/** What a file must hold to count as valid: a JSON array, or a JSON object (not null). */
export type JsonShape = 'list' | 'object';

/** Where a file that cannot be used goes for inspection (later copies are numbered). */
export const damagedName = (filename: string) => `${filename}.damaged`;

/** The n-th copy, as the shell names it: <name>.damaged, then <name>.damaged.2 and on. */
export const damagedCopyName = (filename: string, n: number) => (n > 1 ? `${damagedName(filename)}.${n}` : damagedName(filename));
export const MAX_DAMAGED_COPIES = 1000;

/** The shell's answer for bytes that are not text. */
export const NOT_TEXT = 'stream did not contain valid UTF-8';

type ReadResult =
  | { kind: 'ok'; value: unknown }
  | { kind: 'missing' }
  | { kind: 'damaged'; why: string }
  | { kind: 'failed'; error: string };

const hasShape = (value: unknown, shape: JsonShape) =>
  shape === 'list' ? Array.isArray(value) : typeof value === 'object' && value !== null && !Array.isArray(value);

// Only what was read and cannot be used is damage: bytes that are not text, text that
// does not parse, or JSON of the wrong shape. Any other failure (no permission, a folder
// in the way, an I/O error, a file another program holds) may pass, and the file stays.
async function readJsonFile(filename: string, shape?: JsonShape): Promise<ReadResult> {
  let text: string;
  try {
    text = await invoke<string>('read_json', { filename });
  } catch (e) {
    const error = errorText(e);
    if (error === FILE_NOT_FOUND) return { kind: 'missing' };
    return error === NOT_TEXT ? { kind: 'damaged', why: error } : { kind: 'failed', error };
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return { kind: 'damaged', why: errorText(e) };
  }
  if (shape && !hasShape(value, shape)) return { kind: 'damaged', why: shape === 'list' ? 'ожидался список' : 'ожидался объект' };
  return { kind: 'ok', value };
}

/** The file's path for delete_files_async, or nothing when the data directory is unknown. */
async function cacheFilePath(filename: string): Promise<string | undefined> {
  try {
    const dir = String((await invoke<string>('get_appdata_dir')) ?? '');
    return dir ? await join(dir, CACHE_FOLDER, filename) : undefined;
  } catch (e) {
    console.error('Ошибка удаления:', errorText(e));
    return undefined;
  }
}

async function deleteCacheFile(filename: string): Promise<void> {
  const path = await cacheFilePath(filename);
  if (path === undefined) return;
  try {
    await invoke('delete_files_async', { paths: [path] });
  } catch (e) {
    console.error('Ошибка удаления:', errorText(e));
  }
}

/**
 * Moves a damaged file whole to <name>.damaged, or to the next numbered copy when
 * earlier ones are there, on the shell's side (its bytes need not be text). False means
 * it is still where it was.
 */
async function setAside(filename: string, why: string): Promise<boolean> {
  try {
    await invoke('set_aside_json', { filename });
  } catch (e) {
    console.error('Ошибка загрузки:', `${filename}: ${why}; файл не перенесён: ${errorText(e)}`);
    return false;
  }
  console.error('Ошибка загрузки:', `${filename}: ${why}; файл перенесён в ${damagedName(filename)}`);
  return true;
}

const logUnread = (filename: string, error: string) => console.error('Ошибка загрузки:', `${filename}: ${error}; файл оставлен как есть`);

/**
 * Reads and parses a file; fails with the message "null" when it is missing, unreadable,
 * not JSON or not of the given shape. A missing file is the ordinary empty case and is
 * not logged. A damaged one is moved aside, so it reads as missing from then on; one
 * that could not be read is left for the next try.
 */
export async function loadJsonFile<T = unknown>(filename: string, shape?: JsonShape): Promise<T> {
  const r = await readJsonFile(filename, shape);
  if (r.kind === 'ok') return r.value as T;
  if (r.kind === 'damaged') await enqueue(filename, () => moveAsideIfDamaged(filename, shape));
  if (r.kind === 'failed') logUnread(filename, r.error);
  throw new Error('null');
}

// In the file's turn: a cycle queued earlier may have replaced the damaged text already.
async function moveAsideIfDamaged(filename: string, shape?: JsonShape): Promise<void> {
  const r = await readJsonFile(filename, shape);
  if (r.kind === 'damaged') await setAside(filename, r.why);
}

// ---- one queue per file

const queues = new Map<string, Promise<unknown>>();

function enqueue<R>(filename: string, task: () => Promise<R>): Promise<R> {
  const prev = queues.get(filename) ?? Promise.resolve();
  const run = prev.then(task, task);
  const tail = run.catch(() => {});
  queues.set(filename, tail);
  // Drop the entry once idle so the map does not grow with every file ever touched.
  tail.then(() => {
    if (queues.get(filename) === tail) queues.delete(filename);
  });
  return run;
}

/**
 * One load-change-save cycle. Cycles on the same file run one at a time, in the order
 * started; cycles on different files do not wait for each other.
 *
 * A missing file starts from `fallback`. A damaged one (not text, not JSON, or not a
 * list/object like `fallback`) is first moved to <name>.damaged (earlier copies kept)
 * and then also starts from `fallback`. When it cannot be moved, or the file cannot be
 * read for any other reason, the file is left alone, the change skipped and the cycle
 * resolves to undefined. `change` may return undefined to leave the file as it is. The
 * result is what was written, or undefined when nothing was. A throwing `change`
 * rejects this cycle only.
 */
export function updateJsonFile<T extends object>(
  filename: string,
  fallback: T,
  change: (current: T) => T | undefined | Promise<T | undefined>,
): Promise<T | undefined> {
  return enqueue(filename, async () => {
    const r = await readJsonFile(filename, Array.isArray(fallback) ? 'list' : 'object');
    if (r.kind === 'failed') {
      logUnread(filename, r.error);
      return undefined;
    }
    if (r.kind === 'damaged' && !(await setAside(filename, r.why))) return undefined;
    const current = r.kind === 'ok' ? (r.value as T) : (JSON.parse(JSON.stringify(fallback)) as T);
    const next = await change(current);
    if (next === undefined) return undefined;
    return (await writeJsonFile(filename, next)) ? next : undefined;
  });
}

/** Removes a file of the cache folder, in its turn after the cycles already queued on it. */
export function removeJsonFile(filename: string): Promise<void> {
  return enqueue(filename, () => deleteCacheFile(filename));
}

/** A whole-file save that waits for the cycles already queued on that file. */
export function replaceJsonFile(filename: string, value: unknown): Promise<void> {
  return enqueue(filename, () => saveJsonFile(filename, value));
}
