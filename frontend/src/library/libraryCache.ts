// The library's caches: my_folders.json, saves_recently.json and saves_history.json.
// Each is written whole with the last successful answer, an empty one too, so a deleted
// folder or a cleared history does not come back on the next visit. They belong to the
// signed-in account and go with it (accountCaches.ts).
import { FOLDERS_FILE, HISTORY_FILE, RECENTLY_FILE } from '../core/persistence/accountCaches';
import { loadJsonFile, replaceJsonFile } from '../core/persistence/jsonFile';
import type { FolderRecord, SaveRecord, Title } from '../catalogue';

export { FOLDERS_FILE, HISTORY_FILE, RECENTLY_FILE };

export interface HistoryCache {
  history: SaveRecord[];
  animes: Title[];
}

const isList = (list: unknown): list is unknown[] => Array.isArray(list);

async function readList<T>(filename: string): Promise<T[]> {
  try {
    return await loadJsonFile<T[]>(filename, 'list');
  } catch {
    return [];
  }
}

export const loadFolders = () => readList<FolderRecord>(FOLDERS_FILE);

export async function saveFolders(folders: FolderRecord[] | null | undefined): Promise<void> {
  if (isList(folders)) await replaceJsonFile(FOLDERS_FILE, folders);
}

export const loadRecentlyWatched = () => readList<Title>(RECENTLY_FILE);

export async function saveRecentlyWatched(titles: Title[] | null | undefined): Promise<void> {
  if (isList(titles)) await replaceJsonFile(RECENTLY_FILE, titles);
}

/** The cached history; a list that is missing or unreadable is left out. */
export async function loadHistory(): Promise<Partial<HistoryCache>> {
  let cached: Record<string, unknown>;
  try {
    cached = await loadJsonFile<Record<string, unknown>>(HISTORY_FILE, 'object');
  } catch {
    return {};
  }
  const out: Partial<HistoryCache> = {};
  if (Array.isArray(cached.history)) out.history = cached.history as SaveRecord[];
  if (Array.isArray(cached.animes)) out.animes = cached.animes as Title[];
  return out;
}

export async function saveHistory(history: SaveRecord[] | null | undefined, animes: Title[] | null | undefined): Promise<void> {
  if (isList(history) && isList(animes)) await replaceJsonFile(HISTORY_FILE, { history, animes });
}
