import './catalogue.css';

export { HomePage, columnsForWidth, PopularBlock, UhdBlock, OngoingBlock, BestBlock } from './HomePage';
export { SearchPage } from './SearchPage';
export { TitlePage } from './TitlePage';
export { TitleCard } from './TitleCard';
export { WatchButton } from './WatchButton';
export { EpisodeList } from './EpisodeList';
export { TitleMenu } from './TitleMenu';
export { setEpisodeDownloadSlot, type EpisodeDownloadSlot } from './downloadSlot';
export * from './records';
export * from './titleCache';
export * from './recent';
export * from './saves';
export { isRestrictedCountry, isTitleBlocked, darkenColor, restrictedCountries, imageProxyBase, proxiedPoster } from './region';
export { openTitle } from './openTitle';
