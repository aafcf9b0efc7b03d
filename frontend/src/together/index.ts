export { WatchTogetherPage } from './WatchTogetherPage';
export { EXAMPLE_LINK, JoinWatchPage } from './JoinWatchPage';
