// Which component fills the page frame for each value of currentPage.
import type { ComponentType } from 'react';

import { HomePage, SearchPage, setEpisodeDownloadSlot, TitlePage } from '../catalogue';
import { LoadingPage } from '../core/chrome';
import { DownloadButton, DownloadDialog } from '../downloads';
import { LibraryPage } from '../library';
import { IframePlayerPage, PlayerPage } from '../player';
import { JoinWatchPage, WatchTogetherPage } from '../together';
import { SettingsPage } from '../settings';
import { SnakeGame } from '../snake';
import { FriendsPage, ProfilePage } from '../social';
import type { PageName } from '../core/commonSlice';
import type { SocketRef } from '../core/eventsSocket';

export interface PageComponentProps {
  wsRef: SocketRef;
}

// Episode rows get their download button and dialog from the downloads feature.
setEpisodeDownloadSlot({ Button: DownloadButton, Dialog: DownloadDialog });

export const pageTable: Partial<Record<PageName, ComponentType<PageComponentProps>>> = {
  loading: LoadingPage,
  index: HomePage,
  my: LibraryPage,
  search: SearchPage,
  anime: TitlePage,
  player: PlayerPage,
  'player-kodik': IframePlayerPage,
  friends: FriendsPage,
  profile: ProfilePage,
  settings: SettingsPage,
  'watch-together': WatchTogetherPage,
  'watch-together-enter': JoinWatchPage,
  snake: SnakeGame,
};

export const NO_SIDE_BAR: ReadonlySet<string> = new Set(['player', 'watch-together']);
