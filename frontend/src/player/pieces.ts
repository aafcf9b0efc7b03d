// Reading the download bookkeeping that playback and the pickers need. The download
// manager owns writing these files.
import { loadJsonFile } from '../core/persistence/jsonFile';

export interface PieceRecord {
  server: string;
  local: string;
  epTitle?: string;
}

export interface DownloadedEpisode {
  anime_id: number;
  episode: number;
  translation: string;
  quality: number;
  title: string;
}

async function listFile<T>(filename: string): Promise<T[]> {
  try {
    const list = await loadJsonFile<T[]>(filename);
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export const loadFragments = () => listFile<PieceRecord>('frags.json');
export const loadDownloadedEpisodes = () => listFile<DownloadedEpisode>('downloaded_episodes.json');
