// The player page's rules that need no element: choosing an episode, translation and
// source, the progress payloads, the rich-presence texts and the next episode.
import type { EpisodeRecord, TitleRecord, Translation, WatchSave } from '../core/records';
import { byPreferredStudio, byQualityDesc, type SourceRecord } from '../sources';

export interface PlayerEpisode extends EpisodeRecord {
  season?: number;
  picture?: string;
  translations?: { translation: Translation }[];
}

/** Halves go up: 12.5 gives 13. */
export const roundSecond = (t: number) => Math.floor(t + 0.5);

export function translationsOf(episode: PlayerEpisode | null | undefined): Translation[] {
  return (episode?.translations ?? []).map((t) => t.translation).filter(Boolean).sort(byPreferredStudio);
}

/** The episode the choose step starts: the list's first, or the one a resume point names. */
export function chooseEpisode(
  title: TitleRecord,
  list: PlayerEpisode[],
  watchSave: WatchSave | undefined,
): PlayerEpisode | undefined {
  if (watchSave && watchSave.animeId === title.id)
    return list.find((e) => Number(e.number) === watchSave.episode && Number(e.anime_id) === watchSave.animeId);
  return list[0];
}

/** The preferred translation, else the first; when some are given as on disk, the preferred or first of those. */
export function chooseTranslation(episode: PlayerEpisode, preferred: string, onDisk: readonly string[] = []): Translation | undefined {
  const sorted = translationsOf(episode);
  const local = sorted.filter((t) => onDisk.includes(t.title));
  const among = local.length ? local : sorted;
  return among.find((t) => t.title === preferred) ?? among[0];
}

export const isMarker = (src: string | undefined) => (src ?? '').length <= 10;

/**
 * The list as the store keeps it, and the source that starts: the best real one, or,
 * when qualities on disk are given, the best of those the list holds.
 */
export function chooseSource(
  list: SourceRecord[],
  onDisk: readonly number[] = [],
): { sorted: SourceRecord[]; chosen: SourceRecord | undefined } {
  const sorted = [...list].sort(byQualityDesc);
  let chosen: SourceRecord | undefined = sorted.find((s) => !isMarker(s.src) && onDisk.includes(Number(s.quality)));
  chosen ??= sorted[0];
  if (chosen && isMarker(chosen.src)) chosen = sorted.find((s) => !isMarker(s.src));
  return { sorted, chosen };
}

export function resumeTime(watchSave: WatchSave | undefined, title: TitleRecord, episode: EpisodeRecord): number | undefined {
  if (!watchSave) return undefined;
  if (watchSave.animeId !== title.id || watchSave.episode !== Number(episode.number)) return undefined;
  return watchSave.time;
}

const wholeOrNull = (n: number) => (Number.isFinite(n) ? roundSecond(n) : null);

export function progressSave(
  title: TitleRecord | null | undefined,
  episodeNumber: number | undefined,
  translation: string,
  time: number,
  duration: number,
) {
  return {
    anime_id: title?.id ?? 0,
    number: episodeNumber ?? 0,
    translation,
    time: roundSecond(time),
    duration: wholeOrNull(duration),
  };
}

export function watchDataFrame(
  title: TitleRecord | null | undefined,
  episode: EpisodeRecord | null | undefined,
  translation: string,
  time: number,
): string {
  return JSON.stringify({
    key: 'send_watch_data',
    value: {
      anime_id: title?.id ?? 0,
      episode: episode?.number ?? 0,
      translation,
      time: roundSecond(time),
      agent: 'Desktop App',
      anime_title: title?.titles?.russian || '???',
    },
  });
}

export function presenceTexts(title: TitleRecord, episode: EpisodeRecord, translation: string) {
  const details = `Смотрит ${(title.titles?.russian ?? '').slice(0, 32)}${title.uhd ? ' в 4К' : ''}`;
  return { details, state: `${episode.number} серия (${translation})` };
}

export function findNextEpisode<E extends PlayerEpisode>(
  episode: E | null | undefined,
  list: E[] | null | undefined,
  translation: string,
): E | undefined {
  const n = episode?.number ?? 0;
  return (list ?? []).find(
    (e) => Number(e.number) === n + 1 && (e.translations ?? []).some((t) => t.translation?.title === translation),
  );
}

/** Seek target: whole seconds within 0 and the duration (3599 until it is known). */
export function seekTarget(target: number, duration: number): number {
  const cap = Number.isFinite(duration) && duration > 0 ? duration : 3599;
  return Math.max(0, Math.min(roundSecond(target), cap));
}

export const clampVolume = (v: number) => Math.max(0, Math.min(100, v));
