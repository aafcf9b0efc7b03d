export { PlayerPage, PROGRESS_PERIOD_MS, type EventsSocket, type EventsSocketRef, type PlayerHandle, type PlayerOperations } from './PlayerPage';
export { IframePlayerPage } from './IframePlayerPage';
export { pieceKey } from './pieceKey';
export * from './sources';
export { findNextEpisode, roundSecond, type PlayerEpisode } from './playerRules';
