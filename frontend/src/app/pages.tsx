// Which component fills the page frame for each value of currentPage.
import { lazy, type ComponentType } from 'react';

import { LoadingPage } from '../core/chrome';
import type { PageName } from '../core/commonSlice';
import type { SocketRef } from '../core/eventsSocket';

export interface PageComponentProps {
  wsRef: SocketRef;
}

type PageComponent = ComponentType<PageComponentProps>;

// Every page but the transition comes in one of two chunks, so the script of the first
// screen, often the sign-in, stays small: the session's pages, and playback (the player
// with its HLS library, and shared viewing on top of it) only once a player opens.
const session = () => import('./sessionPages');
const playback = () => import('./playbackPages');
const chunkPages: Partial<Record<PageName, () => Promise<PageComponent>>> = {
  index: () => session().then((m) => m.HomePage),
  search: () => session().then((m) => m.SearchPage),
  anime: () => session().then((m) => m.TitlePage),
  my: () => session().then((m) => m.LibraryPage),
  friends: () => session().then((m) => m.FriendsPage),
  profile: () => session().then((m) => m.ProfilePage),
  settings: () => session().then((m) => m.SettingsPage),
  snake: () => session().then((m) => m.SnakeGame),
  player: () => playback().then((m) => m.PlayerPage),
  'player-kodik': () => playback().then((m) => m.IframePlayerPage),
  'watch-together': () => playback().then((m) => m.WatchTogetherPage),
  'watch-together-enter': () => playback().then((m) => m.JoinWatchPage),
};

/** Starts fetching a page's chunk; the half-second transition page hides the fetch. */
export function preloadPage(page: PageName): void {
  chunkPages[page]?.().catch(() => {});
}

export const pageTable: Partial<Record<PageName, PageComponent>> = {
  loading: LoadingPage,
  ...Object.fromEntries(
    Object.entries(chunkPages).map(([name, load]) => [name, lazy(() => load().then((c) => ({ default: c })))]),
  ),
};

/** The pages from which an episode can start: the web view readies its media when one opens. */
export const PLAYS_FROM: ReadonlySet<string> = new Set(['anime', 'my', 'player', 'player-kodik', 'watch-together', 'watch-together-enter']);

export const NO_SIDE_BAR: ReadonlySet<string> = new Set(['player', 'watch-together']);
