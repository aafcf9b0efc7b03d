// Finding the playable sources of one episode in one translation, and what the callers
// share around it: the offline cache, error reports, the remembered translation per
// title, quality texts and the two sort orders.
import { apiClient, apiHosts } from '../core/apiClient';
import { errorText, loadJsonFile, updateJsonFile } from '../core/persistence/jsonFile';
import {
  getFavouriteTranslation,
  getTitleTranslation,
  getWorkingHost,
  setTitleTranslation,
  storageKeys,
} from '../core/persistence/preferences';
import type { Translation } from '../core/records';
import { settings } from '../core/deployment';

export interface SourceRecord {
  quality: number;
  src: string;
  srcName: string;
  tags: string[];
  uploader?: string;
  translation?: string;
  [field: string]: unknown;
}

export const SOURCES_FILE = 'video_sources.json';
export const SOURCES_CLASSIFICATION = 'v3_get_sources;';
export const PRIMARY_SOURCE_NAME = 'morvale';

export const studioPreference: readonly string[] = [
  settings.preferredStudio.title,
  'Studio Band',
  'ТО Дубляжная',
  'AniDUB',
  'Dream Cast',
  'SHIZA Project',
  'JAM',
  'OnWave',
  'AniStar',
  'AnimeVost',
];

const qualityLabels: Record<number, string> = {
  240: 'Низкое',
  360: 'Низкое',
  480: 'Среднее',
  576: 'Хорошее',
  720: 'Хорошее',
  1080: 'Высокое',
  1440: 'Ультра',
  2160: 'Ультра-эпическое',
};

export const qualityLabel = (quality: number): string => qualityLabels[quality] ?? String(quality);
export const qualitySuffix = (quality: number): string => `${quality}p`;
export const aiTags = (quality: number): string[] => ([576, 1440, 2160].includes(Number(quality)) ? ['AI'] : []);

export function byQualityDesc(a: { quality?: unknown }, b: { quality?: unknown }): number {
  return (Number(b.quality ?? 0) || 0) - (Number(a.quality ?? 0) || 0);
}

export function byPreferredStudio(a: Translation, b: Translation): number {
  const rank = (t: Translation) => (studioPreference.includes(t.title) ? 0 : 1);
  return rank(a) - rank(b);
}

export function uniqueValues<T>(list: readonly T[]): T[] {
  return [...new Set(list)];
}

/** The `alt` query value: automatic means on while the reserve API host answers. */
export function altConnectionValue(): string {
  const stored = localStorage.getItem(storageKeys.altConnection) ?? '';
  if (stored === '' || stored === 'auto') return getWorkingHost() === apiHosts[1] ? 'true' : 'false';
  return stored;
}

export function sendErrorReport(classification: string, error: string | string[]): void {
  const text = Array.isArray(error) ? error.join('; ') : error;
  // A report is sent once: it is never worth a retry.
  apiClient.post('reports/catch/', { classification, error: text }, { once: true }).catch(() => {});
}

const holds = (list: SourceRecord[], qualities: number[]) => list.some((s) => qualities.includes(Number(s.quality)));

interface RawSource {
  quality?: unknown;
  src?: unknown;
  srcName?: unknown;
  [field: string]: unknown;
}

async function getList(path: string, once: boolean): Promise<RawSource[]> {
  const res = await apiClient.get(path, { once });
  if (!Array.isArray(res.data)) throw new Error('the answer is not a list');
  return res.data as RawSource[];
}

function otherSource(item: RawSource): SourceRecord {
  const quality = Number(item.quality);
  const srcName = String(item.srcName ?? '');
  return { quality, src: String(item.src ?? ''), srcName, tags: [qualityLabel(quality), `Источник: ${srcName}`] };
}

/** With `once`, each list is asked once, without the client's retries on other hosts. */
export async function resolveSources(
  titleId: number,
  episode: number,
  translation: string,
  clientAddress: string,
  { once = false, onListFailed }: { once?: boolean; onListFailed?: () => void } = {},
): Promise<SourceRecord[]> {
  const alt = altConnectionValue();
  const t = encodeURIComponent(translation);
  const ip = encodeURIComponent(clientAddress || settings.resolverAddress);
  const studio = settings.preferredStudio;
  const primaryPath = `kodik/additional/${titleId}/${episode}?translation=${t}`;

  let primary: SourceRecord[] = [];
  try {
    primary = (await getList(`${primaryPath}&alt=${encodeURIComponent(alt)}`, once)).map((item) => {
      const quality = Number(item.quality);
      const tr = typeof item.translation === 'string' ? item.translation : '';
      return {
        ...item,
        quality,
        src: String(item.src ?? ''),
        srcName: PRIMARY_SOURCE_NAME,
        tags: [`Загрузил: ${item.uploader ?? ''}`, qualityLabel(quality), tr, ...aiTags(quality)],
      };
    });
  } catch (e) {
    onListFailed?.();
    sendErrorReport(SOURCES_CLASSIFICATION, [PRIMARY_SOURCE_NAME, errorText(e), apiHosts[0] + primaryPath]);
  }

  let own: SourceRecord[] = [];
  if (translation.toLowerCase() === studio.source && !holds(primary, [720, 1080])) {
    const rnd = Math.floor(Math.random() * 1000);
    try {
      own = (await getList(`videos/sources/${titleId}/${episode}?translation=${t}&source=${encodeURIComponent(studio.source)}&ip=${ip}&rnd=${rnd}`, once)).map(otherSource);
    } catch (e) {
      onListFailed?.();
      sendErrorReport(SOURCES_CLASSIFICATION, [studio.label, errorText(e)]);
    }
  }

  let kodik: SourceRecord[] = [];
  if (!holds([...primary, ...own], [720, 1080, 576])) {
    const rnd = Math.floor(Math.random() * 1000);
    try {
      kodik = (await getList(`videos/sources/${titleId}/${episode}?translation=${t}&source=kodik&ip=${ip}&rnd=${rnd}`, once)).map(otherSource);
    } catch (e) {
      onListFailed?.();
      sendErrorReport(SOURCES_CLASSIFICATION, ['kodik', errorText(e)]);
    }
  }

  // Array sort is stable: equal qualities keep primary, studio, Kodik order.
  return [...primary, ...own, ...kodik].sort((a, b) => (Number(a.quality) || 0) - (Number(b.quality) || 0));
}

// ---- offline cache

export interface CachedSources {
  anime_id: number;
  episode: number;
  translation: string;
  data: SourceRecord[];
}

const sameKey = (e: CachedSources, titleId: number, episode: number, translation: string) =>
  e.anime_id === titleId && e.episode === episode && e.translation === translation;

export async function getCachedSources(titleId: number, episode: number, translation: string): Promise<SourceRecord[]> {
  let all: CachedSources[];
  try {
    all = await loadJsonFile<CachedSources[]>(SOURCES_FILE, 'list');
  } catch {
    return [];
  }
  return all.find((e) => sameKey(e, titleId, episode, translation))?.data ?? [];
}

/** Replaces the key's entry, newest last. An empty list never replaces a kept one. */
export async function cacheSources(titleId: number, episode: number, translation: string, list: SourceRecord[]): Promise<void> {
  if (!list.length) return;
  await updateJsonFile<CachedSources[]>(SOURCES_FILE, [], (all) => [
    ...all.filter((e) => !sameKey(e, titleId, episode, translation)),
    { anime_id: titleId, episode, translation, data: list },
  ]);
}

// ---- remembered translation

export function getPreferredTranslation(titleId: number): string {
  try {
    const own = getTitleTranslation(titleId);
    if (own) return own;
    return getFavouriteTranslation() || '';
  } catch (e) {
    console.error(errorText(e));
    return '';
  }
}

export const setPreferredTranslation = (titleId: number, title: string): void => setTitleTranslation(titleId, title);
