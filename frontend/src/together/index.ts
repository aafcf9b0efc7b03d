export { WatchTogetherPage } from './WatchTogetherPage';
export { JoinWatchPage } from './JoinWatchPage';
