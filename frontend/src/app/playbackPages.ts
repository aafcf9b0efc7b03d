// Playback pages as one chunk with the HLS library: the player, the external player, and
// shared viewing with its join page, which play through the same player.
export { IframePlayerPage, PlayerPage } from '../player';
export { JoinWatchPage, WatchTogetherPage } from '../together';
