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

/** Where a file that was read but is not valid goes for inspection. */
export const damagedName = (filename: string) => `${filename}.damaged`;

type ReadResult =
  | { kind: 'ok'; value: unknown }
  | { kind: 'missing' }
  | { kind: 'damaged'; text: string; why: string }
  | { kind: 'failed'; error: string };

const hasShape = (value: unknown, shape: JsonShape) =>
  shape === 'list' ? Array.isArray(value) : typeof value === 'object' && value !== null && !Array.isArray(value);

// Text that was read but does not parse, or parses to the wrong shape, is damage. A read
// that fails for any reason but a missing file (bytes that are not UTF-8, no permission,
// a folder in the way, an I/O error) is damage too, which the shell moves aside whole.
async function readJsonFile(filename: string, shape?: JsonShape): Promise<ReadResult> {
  let text: string;
  try {
    text = await invoke<string>('read_json', { filename });
  } catch (e) {
    const error = errorText(e);
    return error === FILE_NOT_FOUND ? { kind: 'missing' } : { kind: 'failed', error };
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return { kind: 'damaged', text, why: errorText(e) };
  }
  if (shape && !hasShape(value, shape)) return { kind: 'damaged', text, why: shape === 'list' ? 'ожидался список' : 'ожидался объект' };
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
 * Copies a damaged file's text to <name>.damaged, replacing an older copy. Only when the
 * copy is written may the original be replaced: false means it must stay as it is.
 */
async function setAside(filename: string, damage: { text: string; why: string }): Promise<boolean> {
  try {
    await invoke('write_json', { filename: damagedName(filename), data: damage.text });
  } catch (e) {
    console.error('Ошибка загрузки:', `${filename}: ${damage.why}; копия не сохранена: ${errorText(e)}`);
    return false;
  }
  console.error('Ошибка загрузки:', `${filename}: ${damage.why}; файл перенесён в ${damagedName(filename)}`);
  return true;
}

/**
 * Moves a file that cannot be read whole to <name>.damaged, replacing an older copy, on
 * the shell's side (its bytes need not be text). False means it is still where it was.
 */
async function setAsideUnreadable(filename: string, error: string): Promise<boolean> {
  try {
    await invoke('set_aside_json', { filename });
  } catch (e) {
    console.error('Ошибка загрузки:', `${filename}: ${error}; файл не перенесён: ${errorText(e)}`);
    return false;
  }
  console.error('Ошибка загрузки:', `${filename}: ${error}; файл перенесён в ${damagedName(filename)}`);
  return true;
}

/**
 * Reads and parses a file; fails with the message "null" when it is missing, unreadable,
 * not JSON or not of the given shape. A missing file is the ordinary empty case and is
 * not logged. A damaged or unreadable one is moved aside, so it reads as missing from then on.
 */
export async function loadJsonFile<T = unknown>(filename: string, shape?: JsonShape): Promise<T> {
  const r = await readJsonFile(filename, shape);
  if (r.kind === 'ok') return r.value as T;
  if (r.kind === 'damaged' || r.kind === 'failed') await enqueue(filename, () => moveAsideIfDamaged(filename, shape));
  throw new Error('null');
}

// In the file's turn: a cycle queued earlier may have replaced the damaged text already.
async function moveAsideIfDamaged(filename: string, shape?: JsonShape): Promise<void> {
  const r = await readJsonFile(filename, shape);
  if (r.kind === 'damaged' && (await setAside(filename, r))) await deleteCacheFile(filename);
  if (r.kind === 'failed') await setAsideUnreadable(filename, r.error);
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
 * A missing file starts from `fallback`. A damaged one (not JSON, or not a list/object
 * like `fallback`) is first copied to <name>.damaged and then also starts from
 * `fallback`; so is one that cannot be read (not UTF-8, any read failure but "missing"),
 * which the shell moves to <name>.damaged whole. When the damage cannot be set aside the
 * file is left alone, the change skipped and the cycle resolves to undefined. `change`
 * may return undefined to leave the file as it is (a damaged file is then removed, its
 * copy kept). The result is what was written, or undefined when nothing was. A
 * throwing `change` rejects this cycle only.
 */
export function updateJsonFile<T extends object>(
  filename: string,
  fallback: T,
  change: (current: T) => T | undefined | Promise<T | undefined>,
): Promise<T | undefined> {
  return enqueue(filename, async () => {
    const r = await readJsonFile(filename, Array.isArray(fallback) ? 'list' : 'object');
    if (r.kind === 'failed' && !(await setAsideUnreadable(filename, r.error))) return undefined;
    if (r.kind === 'damaged' && !(await setAside(filename, r))) return undefined;
    const current = r.kind === 'ok' ? (r.value as T) : (JSON.parse(JSON.stringify(fallback)) as T);
    const next = await change(current);
    if (next === undefined) {
      if (r.kind === 'damaged') await deleteCacheFile(filename);
      return undefined;
    }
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
