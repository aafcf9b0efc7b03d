// Every local-storage key of the front end, with the reading rule and default of each.
// Writes go through setStoredItem so the mirror follows; working_host alone is a plain
// write (it changes with every answer and reaches the mirror with the next preference).
import { setStoredItem } from './localMirror';

export const storageKeys = {
  workingHost: 'working_host',
  richPresenceDisabled: 'discord_rich_presence_disabled',
  skipTime: 'skipTime',
  translationPrefix: 'translation_',
  favouriteTranslation: 'fav_trans',
  searchRecent: 'search_recent',
  altConnection: 'player_alt_conn',
  volume: 'volume',
  skipLastActions: 'skip_module_last_actions',
  skipsCategory: 'skips_category',
} as const;

export const storageDefaults = {
  skipTime: 80,
  favouriteTranslation: '',
  volume: 75,
  skipsCategory: 'verified',
} as const;

const read = (key: string) => localStorage.getItem(key);

export const getWorkingHost = () => read(storageKeys.workingHost);
export const setWorkingHost = (host: string) => localStorage.setItem(storageKeys.workingHost, host);

export const isRichPresenceDisabled = () => (read(storageKeys.richPresenceDisabled) ?? '').length > 1;
export const setRichPresenceDisabled = (off: boolean) =>
  setStoredItem(storageKeys.richPresenceDisabled, off ? 'true' : '');

export function getSkipTime(): number {
  const text = read(storageKeys.skipTime);
  const n = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(n) && n >= 10 && n <= 300 ? n : storageDefaults.skipTime;
}
export const setSkipTime = (seconds: number | string) => setStoredItem(storageKeys.skipTime, String(seconds));

export const getTitleTranslation = (animeId: number | string) => read(storageKeys.translationPrefix + animeId);
export const setTitleTranslation = (animeId: number | string, title: string) =>
  setStoredItem(storageKeys.translationPrefix + animeId, title);

export const getFavouriteTranslation = () => read(storageKeys.favouriteTranslation) ?? storageDefaults.favouriteTranslation;
export const setFavouriteTranslation = (title: string) => setStoredItem(storageKeys.favouriteTranslation, title);

export interface RecentSearch {
  anime_id: number;
  title: string;
  pic: string;
}

export function getSearchRecent(): RecentSearch[] {
  try {
    const list = JSON.parse(read(storageKeys.searchRecent) ?? '[]');
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}
export const setSearchRecent = (list: RecentSearch[]) => setStoredItem(storageKeys.searchRecent, JSON.stringify(list));

export type AltConnection = 'auto' | 'true' | 'false';
export function getAltConnection(): AltConnection {
  const v = read(storageKeys.altConnection);
  return v === 'true' || v === 'false' ? v : 'auto';
}
// Automatic is stored as the empty text.
export const setAltConnection = (v: AltConnection) => setStoredItem(storageKeys.altConnection, v === 'auto' ? '' : v);

export function getVolume(): number {
  const text = read(storageKeys.volume);
  const n = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : storageDefaults.volume;
}
export const setVolume = (v: number) => setStoredItem(storageKeys.volume, String(Math.min(100, Math.max(0, v))));

export type SkipAction = 'skip' | 'no_skip';
export function getSkipLastActions(): SkipAction[] {
  const text = read(storageKeys.skipLastActions) ?? '';
  return text.split(',').filter((a): a is SkipAction => a === 'skip' || a === 'no_skip');
}
export const setSkipLastActions = (actions: SkipAction[]) =>
  setStoredItem(storageKeys.skipLastActions, actions.slice(0, 3).join(','));

export type SkipsCategory = 'none' | 'verified' | 'all';
export function getSkipsCategory(): SkipsCategory {
  const v = read(storageKeys.skipsCategory) ?? '';
  if (v.length <= 1) return 'verified';
  return v === 'none' || v === 'verified' ? v : 'all';
}
export const setSkipsCategory = (v: SkipsCategory) => setStoredItem(storageKeys.skipsCategory, v);
