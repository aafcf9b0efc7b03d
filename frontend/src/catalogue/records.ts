// Title and episode records as the catalogue reads them, and the requests that fetch them.
// Every field the service sends passes through untouched into the caches.
import { apiClient } from '../core/apiClient';
import type { EpisodeRecord, TitleRecord, Translation } from '../core/records';

export interface Title extends TitleRecord {
  description?: string | null;
  poster?: string;
  horizontal_poster?: string | null;
  uhd?: boolean;
  score?: number;
  rating?: string | null;
  genres?: { name: string }[];
  season?: string;
  banned?: boolean;
}

export interface Episode extends EpisodeRecord {
  ID?: number;
  anime_id?: number;
  number: number;
  season?: number;
  picture?: string;
  translations?: { translation: Translation }[];
}

/**
 * An answer that is not a list (a captive portal's page, a maintenance notice) is no
 * answer: the caller keeps what it shows and caches nothing.
 */
export function asList<T>(value: unknown): T[] {
  if (!Array.isArray(value)) throw new Error('unexpected answer');
  return value as T[];
}

export async function fetchTitlesByIds(ids: (number | string)[]): Promise<Title[]> {
  const { data } = await apiClient.get(`anime/ids?ids=${ids.map((id) => encodeURIComponent(String(id))).join(',')}`);
  return asList<Title>(data);
}

export async function fetchEpisodes(titleId: number): Promise<Episode[]> {
  const { data } = await apiClient.get(`episodes/anime/${encodeURIComponent(String(titleId))}`);
  return asList<Episode>(data);
}

/** `query` is an already encoded query string, without the "?". */
export async function fetchFilter(query: string): Promise<Title[]> {
  const { data } = await apiClient.get(`anime/filter?${query}`);
  return asList<Title>(data);
}

export async function searchTitles(text: string): Promise<Title[]> {
  const { data } = await apiClient.get(`anime/search?keyword=${encodeURIComponent(text)}&limit=10&page=0`);
  return asList<Title>(data);
}

export async function fetchPopularIds(): Promise<number[]> {
  const { data } = await apiClient.get('episodes/saves/popular?days=7');
  return asList<number>(data);
}

/** The title id as a number; 0 when there is none. */
export const titleIdOf = (title: { id?: unknown } | null | undefined): number => {
  const n = Number(title?.id);
  return Number.isFinite(n) ? n : 0;
};

export const sameId = (a: unknown, b: unknown) => a !== undefined && a !== null && b !== undefined && b !== null && Number(a) === Number(b);
