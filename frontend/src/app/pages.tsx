// Which component fills the page frame for each value of currentPage.
import { lazy, type ComponentType } from 'react';

import { HomePage, SearchPage, setEpisodeDownloadSlot, TitlePage } from '../catalogue';
import { LoadingPage } from '../core/chrome';
import { DownloadButton, DownloadDialog } from '../downloads';
import type { PageName } from '../core/commonSlice';
import type { SocketRef } from '../core/eventsSocket';

export interface PageComponentProps {
  wsRef: SocketRef;
}

type PageComponent = ComponentType<PageComponentProps>;

// Pages the first screen never shows load as chunks of their own (the player with its
// HLS library above all), so the start-up script stays small.
const chunkPages: Partial<Record<PageName, () => Promise<PageComponent>>> = {
  my: () => import('../library').then((m) => m.LibraryPage),
  player: () => import('../player').then((m) => m.PlayerPage),
  'player-kodik': () => import('../player').then((m) => m.IframePlayerPage),
  friends: () => import('../social').then((m) => m.FriendsPage),
  profile: () => import('../social').then((m) => m.ProfilePage),
  settings: () => import('../settings').then((m) => m.SettingsPage),
  'watch-together': () => import('../together').then((m) => m.WatchTogetherPage),
  'watch-together-enter': () => import('../together').then((m) => m.JoinWatchPage),
  snake: () => import('../snake').then((m) => m.SnakeGame),
};

/** Starts fetching a page's chunk; the half-second transition page hides the fetch. */
export function preloadPage(page: PageName): void {
  chunkPages[page]?.().catch(() => {});
}

// Episode rows get their download button and dialog from the downloads feature.
setEpisodeDownloadSlot({ Button: DownloadButton, Dialog: DownloadDialog });

export const pageTable: Partial<Record<PageName, PageComponent>> = {
  loading: LoadingPage,
  index: HomePage,
  search: SearchPage,
  anime: TitlePage,
  ...Object.fromEntries(
    Object.entries(chunkPages).map(([name, load]) => [name, lazy(() => load().then((c) => ({ default: c })))]),
  ),
};

export const NO_SIDE_BAR: ReadonlySet<string> = new Set(['player', 'watch-together']);
