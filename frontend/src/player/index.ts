export { PlayerPage } from './PlayerPage';
export { PROGRESS_PERIOD_MS, type EventsSocket, type EventsSocketRef, type PlayerHandle, type PlayerOperations } from './playerTypes';
export { IframePlayerPage } from './IframePlayerPage';
export { findNextEpisode, roundSecond, type PlayerEpisode } from './playerRules';
export { admittedMarks } from './skips';
