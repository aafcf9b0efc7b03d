// JSON files of the cache folder, through the native read_json / write_json commands.
import { invoke } from '../bridge';

export const FILE_NOT_FOUND = 'Файл не найден';

// Native failures arrive as plain texts; anything else is reduced to its message.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** Writes the value as 2-space-indented JSON. Never fails: a failure is only logged. */
export async function saveJsonFile(filename: string, value: unknown): Promise<void> {
  try {
    await invoke('write_json', { filename, data: JSON.stringify(value, null, 2) });
    console.log('Данные сохранены!');
  } catch (e) {
    console.error('Ошибка сохранения:', errorText(e));
  }
}

type ReadResult = { kind: 'ok'; value: unknown } | { kind: 'missing' } | { kind: 'failed'; error: string };

async function readJsonFile(filename: string): Promise<ReadResult> {
  let text: string;
  try {
    text = await invoke<string>('read_json', { filename });
  } catch (e) {
    const error = errorText(e);
    return error === FILE_NOT_FOUND ? { kind: 'missing' } : { kind: 'failed', error };
  }
  try {
    return { kind: 'ok', value: JSON.parse(text) };
  } catch (e) {
    return { kind: 'failed', error: errorText(e) };
  }
}

/** Reads and parses a file; fails with the message "null" when it is missing or unreadable. */
export async function loadJsonFile<T = unknown>(filename: string): Promise<T> {
  const r = await readJsonFile(filename);
  if (r.kind === 'ok') return r.value as T;
  console.error('Ошибка загрузки:', r.kind === 'missing' ? FILE_NOT_FOUND : r.error);
  throw new Error('null');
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

function hasShapeOf(value: unknown, fallback: unknown): boolean {
  if (Array.isArray(fallback)) return Array.isArray(value);
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * One load-change-save cycle. Cycles on the same file run one at a time, in the order
 * started; cycles on different files do not wait for each other.
 *
 * A missing file, or one holding something other than a list/object like `fallback`,
 * starts from `fallback`. Any other read failure skips the save and resolves to
 * undefined, so a damaged file is never replaced by a default. `change` may return
 * undefined to leave the file as it is. A throwing `change` rejects this cycle only.
 */
export function updateJsonFile<T extends object>(
  filename: string,
  fallback: T,
  change: (current: T) => T | undefined | Promise<T | undefined>,
): Promise<T | undefined> {
  return enqueue(filename, async () => {
    const r = await readJsonFile(filename);
    if (r.kind === 'failed') {
      console.error('Ошибка загрузки:', r.error);
      return undefined;
    }
    const current = r.kind === 'ok' && hasShapeOf(r.value, fallback) ? (r.value as T) : (JSON.parse(JSON.stringify(fallback)) as T);
    const next = await change(current);
    if (next === undefined) return undefined;
    await saveJsonFile(filename, next);
    return next;
  });
}

/** A whole-file save that waits for the cycles already queued on that file. */
export function replaceJsonFile(filename: string, value: unknown): Promise<void> {
  return enqueue(filename, () => saveJsonFile(filename, value));
}
