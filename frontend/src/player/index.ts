export { PlayerPage } from './PlayerPage';
export { PROGRESS_PERIOD_MS, type EventsSocket, type EventsSocketRef, type PlayerHandle, type PlayerOperations } from './playerTypes';
export { IframePlayerPage } from './IframePlayerPage';
export { pieceKey } from './pieceKey';
export * from './sources';
export { findNextEpisode, roundSecond, type PlayerEpisode } from './playerRules';
