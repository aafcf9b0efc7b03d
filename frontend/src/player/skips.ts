// Skip marks: fetching the episode's marks the user's category admits, and finding the
// mark at a moment.
import { apiClient } from '../core/apiClient';
import { setSkips } from '../core/commonSlice';
import { formatTime } from '../core/helpers';
import { getSkipsCategory } from '../core/persistence/preferences';
import { logRequestError } from '../core/requestError';

export interface SkipMark {
  id?: string | number;
  from: number;
  to: number;
  momentType?: string;
  translation?: string;
  moderated?: boolean;
}

export const SKIP_LEAD_SECONDS = 2;
export const autoSkipDelay = 5000;
export const COUNTDOWN_STEP_MS = 10;
export const ALERT_CLEAR_MS = 10_000;

export function findSkipAt(time: number, marks: readonly SkipMark[] | null | undefined, lead = 0): SkipMark | undefined {
  return (marks ?? []).find((m) => m.from - lead <= time && time <= m.to);
}

export function timelineHoverText(time: number, marks: readonly SkipMark[] | null | undefined): string {
  const mark = findSkipAt(time, marks);
  return formatTime(time) + (mark ? ` (${mark.momentType})` : '');
}

export function admittedMarks(marks: SkipMark[], translation: string): SkipMark[] {
  const own = marks.filter((m) => m.translation === translation);
  const category = getSkipsCategory();
  if (category === 'none') return [];
  if (category === 'verified') return own.filter((m) => m.moderated);
  return own;
}

/** Fetches into the store; `isCurrent` drops an answer for a key that is no longer playing. */
export async function fetchSkips(
  dispatch: (a: unknown) => unknown,
  titleId: number | undefined,
  episode: number | undefined,
  translation: string,
  isCurrent: () => boolean = () => true,
): Promise<void> {
  if (!titleId || !episode) return;
  try {
    const res = await apiClient.get(`skips/find/${titleId}/${episode}`);
    if (!isCurrent()) return;
    dispatch(setSkips(admittedMarks(Array.isArray(res.data) ? res.data : [], translation)));
  } catch (e) {
    logRequestError(e);
  }
}
