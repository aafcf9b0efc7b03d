// The one line under a user's name: what the user is watching, or that the user is online.
import { formatTime } from '../core/helpers';

export interface PresenceRecord {
  username: string;
  /** Seconds since the epoch; the service may send it as text. */
  updated_at: number | string;
  anime_title?: string;
  episode?: number;
  translation?: string;
  time?: number;
  [field: string]: unknown;
}

/** Reports older than this many seconds only say that the user is online. */
export const WATCHING_WINDOW_S = 30;

// A report without a usable time sorts as the oldest.
const reportedAt = (r: PresenceRecord) => {
  const n = Number(r?.updated_at);
  return Number.isFinite(n) ? n : -Infinity;
};

export function presenceText(records: PresenceRecord[] | null | undefined, username?: string, nowMs = Date.now()): string {
  const list = (Array.isArray(records) ? records : []).filter((r) => r && (username === undefined || r.username === username));
  if (list.length === 0) return '';
  const latest = list.reduce((a, b) => (reportedAt(b) > reportedAt(a) ? b : a));
  if (nowMs / 1000 - reportedAt(latest) > WATCHING_WINDOW_S) return 'онлайн';
  return `смотрит ${latest.anime_title}, ${latest.episode} серия, ${latest.translation}, ${formatTime(latest.time ?? 0)}`;
}
