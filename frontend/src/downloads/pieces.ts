// Reading the download bookkeeping that playback and the pickers need. The download
// manager owns writing these files (downloads/records.ts); these reads do not queue
// behind its writes, so a running download never holds up a piece lookup.
import { DOWNLOADED_FILE, FRAGS_FILE, type DownloadedEpisode, type PieceRecord } from './records';
import { loadJsonFile } from '../core/persistence/jsonFile';

export type { DownloadedEpisode, PieceRecord };

async function listFile<T>(filename: string): Promise<T[]> {
  try {
    return await loadJsonFile<T[]>(filename, 'list');
  } catch {
    return [];
  }
}

export const loadFragments = () => listFile<PieceRecord>(FRAGS_FILE);
export const loadDownloadedEpisodes = () => listFile<DownloadedEpisode>(DOWNLOADED_FILE);

/** The qualities of this episode in this translation that are downloaded whole. */
export async function downloadedQualities(titleId: number, episode: number, translation: string): Promise<number[]> {
  const all = await loadDownloadedEpisodes();
  return all
    .filter((d) => Number(d.anime_id) === titleId && Number(d.episode) === Number(episode) && d.translation === translation)
    .map((d) => Number(d.quality));
}
