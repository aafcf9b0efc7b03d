// The shapes the shared store and helpers read. The owning features extend them; every
// field the service sends passes through untouched.

export interface UserRecord {
  id?: string;
  username: string;
  level?: number;
  [field: string]: unknown;
}

export interface TitleRecord {
  id: number;
  titles: { russian: string; [name: string]: unknown };
  [field: string]: unknown;
}

export interface Translation {
  title: string;
  note?: string;
}

export interface EpisodeRecord {
  ID?: number;
  anime_id?: number;
  number: number;
  [field: string]: unknown;
}

/** The player's page parameter: the moment to resume (title id, episode number, seconds). */
export interface WatchSave {
  animeId: number;
  episode: number;
  time: number;
}

/** The one way a resume point is made, whatever the service sent the fields as. */
export const watchSave = (animeId: unknown, episode: unknown, time: unknown): WatchSave => ({
  animeId: Number(animeId),
  episode: Number(episode),
  time: Number(time),
});

export interface DownloadTask {
  title: string;
  src: string;
  anime_id?: number;
  episode?: number;
  translation?: string;
  quality?: number;
  fragsDone?: number;
  fragsAll?: number;
  done?: boolean;
}

/** A stop request: `title` and `anime_id` name the task. */
export interface CancelRequest {
  title: string;
  src?: string;
  anime_id: number;
  [field: string]: unknown;
}

export interface HomeBlock {
  title: string;
  animes: unknown[];
}
