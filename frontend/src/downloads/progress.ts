import type { DownloadTask, EpisodeRecord, TitleRecord } from '../core/records';
import { episodeShortTitle } from '../core/helpers';

/** Whole percentage of a task's pieces; 0 until both counts are known. */
export function taskPercent(t: Pick<DownloadTask, 'fragsDone' | 'fragsAll'>): number {
  if (!t.fragsDone || !t.fragsAll) return 0;
  return Math.round((t.fragsDone / t.fragsAll) * 100);
}

/** The first task of this title's episode, whatever its translation and quality. */
export function runningTaskOf(tasks: readonly DownloadTask[], title: TitleRecord, episode: EpisodeRecord): DownloadTask | undefined {
  const head = episodeShortTitle(title, episode);
  return tasks.find((t) => t.title.startsWith(head) && (t.anime_id === undefined || t.anime_id === title.id));
}
