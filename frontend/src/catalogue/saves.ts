// Saves (viewing positions) and folders (the user's named title lists), with the
// requests on them. The title page, the title menu, the player and the library use these.
import { apiClient } from '../core/apiClient';
import { asList, type Title } from './records';

export interface SaveRecord {
  ID?: number;
  anime_id?: number;
  episode?: { anime_id?: number; number?: number };
  translation?: string;
  time?: number;
  duration?: number;
  [field: string]: unknown;
}

export interface FolderRecord {
  title: string;
  createdDate?: string;
  [field: string]: unknown;
}

export const TRACKED_FOLDER = 'Отслеживаемое';
export const defaultFolders = ['Буду смотреть', 'Просмотрено', 'Заброшено', TRACKED_FOLDER];

const created = (f: FolderRecord) => {
  const t = Date.parse(f.createdDate ?? '');
  return Number.isNaN(t) ? 0 : t;
};

/** Default folders first, in their fixed order; the others newest first. Sorts in place. */
export function sortFolders(folders: FolderRecord[]): FolderRecord[] {
  const rank = (f: FolderRecord) => defaultFolders.indexOf(f.title);
  return folders.sort((a, b) => {
    const ra = rank(a);
    const rb = rank(b);
    if (ra >= 0 && rb >= 0) return ra - rb;
    if (ra >= 0) return -1;
    if (rb >= 0) return 1;
    return created(b) - created(a);
  });
}

/**
 * A folder name as one path segment. Names that no encoding keeps one segment ("", "."
 * and "..", which URL parsing resolves away) are refused before anything is sent.
 */
export function folderSegment(name: string): string {
  if (name === '' || name === '.' || name === '..') throw new Error('Недопустимое имя папки');
  return encodeURIComponent(name);
}

const listOrEmpty = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const idSegment = (id: number | string) => encodeURIComponent(String(id));

/** Times go to the service as whole seconds, halves up. */
export const wholeSeconds = (s: number) => Math.floor(s + 0.5);

// ---- saves

export interface SaveBody {
  anime_id: number;
  number: number;
  translation: string;
  time: number;
  duration: number;
}

export async function postSave(body: SaveBody): Promise<void> {
  await apiClient.post('episodes/saves/save', { ...body, time: wholeSeconds(body.time), duration: wholeSeconds(body.duration) });
}

export async function fetchLatestSave(titleId: number): Promise<SaveRecord | undefined> {
  const { data } = await apiClient.get(`episodes/saves/anime/${idSegment(titleId)}?size=1`);
  return listOrEmpty<SaveRecord>(data).find((s) => s !== null && s !== undefined);
}

export async function fetchSavesHistory(): Promise<SaveRecord[]> {
  return asList<SaveRecord>((await apiClient.get('episodes/saves/history')).data);
}

export async function fetchRecentlyWatched(): Promise<number[]> {
  return asList<number>((await apiClient.get('episodes/saves/recently')).data);
}

// ---- folders

export async function fetchMyFolders(): Promise<FolderRecord[]> {
  return asList<FolderRecord>((await apiClient.get('folders/my')).data);
}

export async function fetchTitleFolders(titleId: number): Promise<FolderRecord[]> {
  return asList<FolderRecord>((await apiClient.get(`folders/anime/${idSegment(titleId)}`)).data);
}

/** The service makes the folder when it does not exist yet. */
export async function fetchFolder(name: string): Promise<FolderRecord> {
  return (await apiClient.get(`folders/${folderSegment(name)}`)).data as FolderRecord;
}

export interface FolderPage {
  items: { anime: Title }[];
  count: number;
}

export async function fetchFolderItems(name: string, page: number): Promise<FolderPage> {
  const { data } = await apiClient.get(`folders/${folderSegment(name)}/items?page=${page}`);
  return { items: listOrEmpty(data?.items), count: Number(data?.count) || 0 };
}

export async function addToFolder(name: string, titleId: number): Promise<void> {
  await apiClient.put(`folders/${folderSegment(name)}/items/${idSegment(titleId)}`);
}

export async function removeFromFolder(name: string, titleId: number): Promise<void> {
  await apiClient.delete(`folders/${folderSegment(name)}/items/${idSegment(titleId)}`);
}

export async function renameFolder(name: string, newName: string): Promise<void> {
  await apiClient.put(`folders/${folderSegment(name)}/${folderSegment(newName)}`);
}

export async function emptyFolder(name: string): Promise<void> {
  await apiClient.delete(`folders/${folderSegment(name)}?truncate=true`);
}

export async function deleteFolder(name: string): Promise<void> {
  await apiClient.delete(`folders/${folderSegment(name)}?truncate=false`);
}
