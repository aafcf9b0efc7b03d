// The titles opened recently, newest first, under the local-storage key search_recent.
import { setStoredItem } from '../core/persistence/localMirror';
import { storageKeys, type RecentSearch } from '../core/persistence/preferences';

export type { RecentSearch };
export const RECENT_LIMIT = 5;

/** The key's value parsed as JSON; nothing when it is missing or not JSON. */
export function readStoredJson(key: string): unknown {
  const text = localStorage.getItem(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch (e) {
    console.error(e);
    return undefined;
  }
}

export function getRecentSearches(): RecentSearch[] {
  const value = readStoredJson(storageKeys.searchRecent);
  return Array.isArray(value) ? (value as RecentSearch[]) : [];
}

const store = (list: RecentSearch[]) => setStoredItem(storageKeys.searchRecent, JSON.stringify(list));

export function withRecent(list: RecentSearch[], entry: RecentSearch): RecentSearch[] {
  return [entry, ...list.filter((e) => Number(e?.anime_id) !== Number(entry.anime_id))].slice(0, RECENT_LIMIT);
}

export function addRecentSearch(animeId: number, title: string, pic: string): void {
  store(withRecent(getRecentSearches(), { anime_id: animeId, title, pic }));
}

export function removeRecentSearch(animeId: number): void {
  store(getRecentSearches().filter((e) => Number(e?.anime_id) !== Number(animeId)));
}
