// Local storage mirrored whole into local-storage.json, so preferences survive a loss
// of the web view's own storage. The token copies never leave local storage.
import { errorText, loadJsonFile, replaceJsonFile } from './jsonFile';

export const MIRROR_FILE = 'local-storage.json';
export const TOKEN_COPY_SUFFIX = 'auth_token';
export const TOKEN_NAMES = ['access', 'refresh', 'refreshTime'] as const;
export const TOKEN_COPY_KEYS: readonly string[] = TOKEN_NAMES.map((n) => n + TOKEN_COPY_SUFFIX);

const isTokenCopy = (key: string) => TOKEN_COPY_KEYS.includes(key);

export function snapshotLocalStorage(): Record<string, string> {
  const out: Record<string, string> = {};
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i);
    if (key === null || isTokenCopy(key)) continue;
    out[key] = localStorage.getItem(key) ?? '';
  }
  return out;
}

/** The mirrored write: every preference goes through here (except working_host). */
export function setStoredItem(key: string, value: string): void {
  localStorage.setItem(key, value);
  replaceJsonFile(MIRROR_FILE, snapshotLocalStorage()).catch((e) => console.error('Ошибка сохранения:', errorText(e)));
}

/** The mirrored removal: the key leaves local storage and the mirror. */
export function removeStoredItem(key: string): void {
  localStorage.removeItem(key);
  replaceJsonFile(MIRROR_FILE, snapshotLocalStorage()).catch((e) => console.error('Ошибка сохранения:', errorText(e)));
}

export function restoreLocalStorageEntries(entries: unknown): void {
  try {
    for (const [key, value] of Object.entries(entries as Record<string, unknown>)) {
      // A mirror written elsewhere might hold token copies; tokens never come back from it.
      if (isTokenCopy(key)) continue;
      localStorage.setItem(key, String(value));
    }
  } catch (e) {
    console.error('Ошибка восстановления localStorage:', errorText(e));
  }
}

export async function restoreLocalStorage(): Promise<void> {
  let entries: unknown;
  try {
    entries = await loadJsonFile(MIRROR_FILE, 'object');
  } catch {
    entries = undefined;
  }
  restoreLocalStorageEntries(entries);
}
