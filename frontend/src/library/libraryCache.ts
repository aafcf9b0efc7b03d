// The library's caches: my_folders.json, saves_recently.json and saves_history.json.
// Each is written whole with the last answer; an empty answer is never written, so the
// former content stays and shows first on the next visit.
import { loadJsonFile, replaceJsonFile } from '../core/persistence/jsonFile';
import type { Title } from '../catalogue/records';
import type { FolderRecord, SaveRecord } from '../catalogue/saves';

export const FOLDERS_FILE = 'my_folders.json';
export const RECENTLY_FILE = 'saves_recently.json';
export const HISTORY_FILE = 'saves_history.json';

export interface HistoryCache {
  history: SaveRecord[];
  animes: Title[];
}

const filled = (list: unknown): list is unknown[] => Array.isArray(list) && list.length > 0;

async function readList<T>(filename: string): Promise<T[]> {
  try {
    const value = await loadJsonFile(filename);
    return Array.isArray(value) ? (value as T[]) : [];
  } catch {
    return [];
  }
}

export const loadFolders = () => readList<FolderRecord>(FOLDERS_FILE);

export async function saveFolders(folders: FolderRecord[] | null | undefined): Promise<void> {
  if (filled(folders)) await replaceJsonFile(FOLDERS_FILE, folders);
}

export const loadRecentlyWatched = () => readList<Title>(RECENTLY_FILE);

export async function saveRecentlyWatched(titles: Title[] | null | undefined): Promise<void> {
  if (filled(titles)) await replaceJsonFile(RECENTLY_FILE, titles);
}

/** The cached history; a list that is missing or unreadable is left out. */
export async function loadHistory(): Promise<Partial<HistoryCache>> {
  let value: unknown;
  try {
    value = await loadJsonFile(HISTORY_FILE);
  } catch {
    return {};
  }
  const cached = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  const out: Partial<HistoryCache> = {};
  if (Array.isArray(cached.history)) out.history = cached.history as SaveRecord[];
  if (Array.isArray(cached.animes)) out.animes = cached.animes as Title[];
  return out;
}

export async function saveHistory(history: SaveRecord[] | null | undefined, animes: Title[] | null | undefined): Promise<void> {
  if (filled(history) && filled(animes)) await replaceJsonFile(HISTORY_FILE, { history, animes });
}
