// The catalogue's caches: animes.json (title records), episodes.json (episode lists per
// title) and the four home-block files. Nothing here ever fails towards its caller.
import { loadJsonFile, replaceJsonFile, updateJsonFile } from '../core/persistence/jsonFile';
import type { Episode, Title } from './records';
import { sameId } from './records';

export const TITLES_FILE = 'animes.json';
export const EPISODES_FILE = 'episodes.json';
export const homeBlockFile = (block: number) => `home_${block}.json`;

export interface EpisodesEntry {
  anime_id: number;
  episodes: Episode[];
}

// ---- the rules, as pure functions over the file contents

/** Every copy of the title leaves; the new one goes to the end. */
export function withTitle(cached: Title[], title: Title): Title[] {
  return [...cached.filter((t) => !sameId(t?.id, title.id)), title];
}

/** New titles first, in their order; titles already cached keep their cached copy. */
export function withTitles(cached: Title[], titles: Title[]): Title[] {
  const known = new Set(cached.map((t) => Number(t?.id)));
  return [...titles.filter((t) => !known.has(Number(t?.id))), ...cached];
}

export function withEpisodes(cached: EpisodesEntry[], titleId: number, episodes: Episode[]): EpisodesEntry[] {
  return [...cached.filter((e) => !sameId(e?.anime_id, titleId)), { anime_id: titleId, episodes }];
}

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

async function readList<T>(filename: string): Promise<T[]> {
  try {
    return await loadJsonFile<T[]>(filename, 'list');
  } catch {
    return [];
  }
}

async function updateCache<T extends object>(filename: string, change: (cached: T[]) => T[]): Promise<void> {
  await updateJsonFile<T[]>(filename, [], change).catch(() => undefined);
}

// ---- the operations

export async function getCachedTitle(id: number): Promise<Title | undefined> {
  const list = await readList<Title>(TITLES_FILE);
  return list.find((t) => sameId(t?.id, id));
}

export async function cacheTitle(title: Title | null | undefined): Promise<void> {
  if (!title) return;
  await updateCache<Title>(TITLES_FILE, (cached) => withTitle(cached, title));
}

export async function cacheTitles(titles: Title[] | null | undefined): Promise<void> {
  if (!Array.isArray(titles)) return;
  await updateCache<Title>(TITLES_FILE, (cached) => withTitles(cached, titles));
}

export async function getCachedEpisodes(titleId: number): Promise<Episode[]> {
  const list = await readList<EpisodesEntry>(EPISODES_FILE);
  return listOf<Episode>(list.find((e) => sameId(e?.anime_id, titleId))?.episodes);
}

export async function cacheEpisodes(titleId: number | null | undefined, episodes: Episode[] | null | undefined): Promise<void> {
  if (!titleId || !Array.isArray(episodes) || episodes.length === 0) return;
  await updateCache<EpisodesEntry>(EPISODES_FILE, (cached) => withEpisodes(cached, titleId, episodes));
}

/** The block's last answer, or nothing when the file is missing or holds no list. */
export async function loadHomeBlock(block: number): Promise<Title[] | undefined> {
  try {
    return await loadJsonFile<Title[]>(homeBlockFile(block), 'list');
  } catch {
    return undefined;
  }
}

export const saveHomeBlock = (block: number, titles: Title[]) => replaceJsonFile(homeBlockFile(block), titles);
