export { PlayerPage, PROGRESS_PERIOD_MS, type EventsSocket, type EventsSocketRef } from './PlayerPage';
export { IframePlayerPage } from './IframePlayerPage';
export { pieceKey } from './pieceKey';
export * from './sources';
export { findNextEpisode } from './playerRules';
