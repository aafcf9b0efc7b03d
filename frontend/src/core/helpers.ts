// Small text and hash helpers shared across features.
import type { EpisodeRecord, TitleRecord, Translation } from './records';

const two = (n: number) => String(n).padStart(2, '0');

/** h:mm:ss (hours only when there are any), or "~" for anything that is not a time. */
export function formatTime(seconds: unknown): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '~';
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  return (h > 0 ? `${two(h)}:` : '') + `${two(m)}:${two(s)}`;
}

/** Service descriptions mark names as [[kept]] and notes as [dropped]. */
export function cleanDescription(text: string | null | undefined): string {
  if (!text) return '';
  return text.replace(/\[\[([^\]]*)\]\]|\[[^\]]*\]/g, (_m, kept: string | undefined) => kept ?? '').replace(/[[\]]/g, '');
}

export function lastNumber(text: string): number | undefined {
  const runs = text.match(/[0-9]+/g);
  return runs ? parseInt(runs[runs.length - 1], 10) : undefined;
}

const titleHead = (title: TitleRecord) => (title.titles?.russian ?? '').slice(0, 16);

export function downloadTaskTitle(
  title: TitleRecord,
  episode: EpisodeRecord,
  translation: Translation | string,
  quality: number,
): string {
  const name = typeof translation === 'string' ? translation : translation.title;
  return `${titleHead(title)} ${episode.number} эп. в ${name} (${quality}p)`;
}

export function episodeShortTitle(title: TitleRecord, episode: EpisodeRecord): string {
  return `${titleHead(title)} ${episode.number} эп.`;
}

export function downloadsLabel(n: number): string {
  const one = n % 10 === 1 && !(n % 100 >= 11 && n % 100 <= 14);
  return `Скачивание ${n} ${one ? 'серии' : 'серий'}...`;
}

export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}
