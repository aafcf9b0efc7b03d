// What the player page shares with its controls and with the pages built around it.
import type { PlaybackValues } from './engine';

export const PROGRESS_PERIOD_MS = 14_100;
export const LOADING_MESSAGE = 'Загрузка...';

/** What the events socket reference holds: anything that sends a text frame. */
export interface EventsSocket {
  send(message: string): unknown;
}
export interface EventsSocketRef {
  readonly current: EventsSocket | null | undefined;
}

export interface PlayerOperations {
  seek: (target: number) => void;
  setVolume: (percent: number) => void;
  play: () => void;
  pause: () => void;
  togglePlay: () => void;
  toggleFullscreen: () => Promise<void>;
  togglePictureInPicture: () => void;
  /** Starts the source, at `from` seconds when given. */
  startSource: (src: string, from?: number) => void;
  recoverBuffer: () => void;
  activity: () => void;
}

/** What a page built around the player (shared viewing) drives it by. */
export interface PlayerHandle {
  ops: PlayerOperations;
  /** The element's values as last seen; read them at the moment of use. */
  live: PlaybackValues;
}
