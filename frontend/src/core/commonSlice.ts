import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { EpisodeRecord, HomeBlock, TitleRecord, Translation, UserRecord, WatchSave } from './records';

export type PageName =
  | 'index'
  | 'search'
  | 'my'
  | 'friends'
  | 'profile'
  | 'settings'
  | 'anime'
  | 'player'
  | 'player-kodik'
  | 'watch-together'
  | 'watch-together-enter'
  | 'snake'
  | 'loading';

/** Parameters of each page; pages not listed take none. */
export interface PagePropsByPage {
  my: { tab?: string };
  profile: { username: string };
  settings: { username: string };
  anime: { id: number };
  player: { id: number; watch_save?: WatchSave };
  'watch-together': { id: number; hubId?: string };
}

export type PageProps = Partial<PagePropsByPage[keyof PagePropsByPage]> | Record<string, unknown>;

export interface PageTarget {
  page: PageName;
  hisId?: number;
}

export interface HistoryEntry {
  id: number;
  page: PageName;
  props: PageProps | undefined;
}

export const HISTORY_LIMIT = 15;

export interface CommonFields {
  fullscreen: boolean;
  currentPage: PageName;
  currentPageLoading: PageTarget;
  pageProps?: PageProps;
  pagesHistory: HistoryEntry[];
  currentHistoryId?: number;
  currentAnime?: TitleRecord | null;
  currentEpisodes?: EpisodeRecord[] | null;
  currentEpisode?: EpisodeRecord | null;
  currentTranslation?: Translation | null;
  currentQualities?: unknown[] | null;
  currentQuality?: unknown;
  skips?: unknown[] | null;
  playerMessage?: string | null;
  homePageLists: HomeBlock[];
  userInfo?: UserRecord | null;
  internetInfo?: Record<string, unknown> | null;
}

export interface CommonState {
  common: CommonFields;
}

// currentHistoryId is left out on purpose: it does not exist until the first page change.
export const initialCommonState: CommonState = {
  common: {
    fullscreen: false,
    currentPage: 'index',
    currentPageLoading: { page: 'index' },
    pageProps: {},
    pagesHistory: [],
    currentAnime: undefined,
    currentEpisodes: undefined,
    currentEpisode: undefined,
    currentTranslation: undefined,
    currentQualities: undefined,
    currentQuality: undefined,
    skips: undefined,
    playerMessage: undefined,
    homePageLists: [],
    userInfo: undefined,
    internetInfo: undefined,
  },
};

const field =
  <K extends keyof CommonFields>(key: K) =>
  (state: CommonState, action: PayloadAction<CommonFields[K]>) => {
    state.common[key] = action.payload;
  };

const commonSlice = createSlice({
  name: 'common',
  initialState: initialCommonState,
  reducers: {
    setFullscreen: field('fullscreen'),
    setPage(state, action: PayloadAction<PageTarget>) {
      state.common.currentPage = 'loading';
      state.common.currentPageLoading = action.payload;
    },
    setPage2(state, action: PayloadAction<PageTarget>) {
      const c = state.common;
      c.currentPage = action.payload.page;
      if (action.payload.hisId !== undefined) {
        c.currentHistoryId = action.payload.hisId;
        return;
      }
      // Ids are the entries' identity: two changes within one millisecond must not share one.
      const now = Date.now();
      const last = c.pagesHistory[c.pagesHistory.length - 1];
      const id = last && last.id >= now ? last.id + 1 : now;
      if (c.pagesHistory.length >= HISTORY_LIMIT) c.pagesHistory.splice(0, c.pagesHistory.length - HISTORY_LIMIT + 1);
      c.pagesHistory.push({ id, page: action.payload.page, props: c.pageProps });
      c.currentHistoryId = id;
    },
    setPageProps: field('pageProps'),
    setCurrentAnime: field('currentAnime'),
    setCurrentEpisodes: field('currentEpisodes'),
    setCurrentEpisode: field('currentEpisode'),
    setCurrentTranslation: field('currentTranslation'),
    setCurrentQualities: field('currentQualities'),
    setCurrentQuality: field('currentQuality'),
    setSkips: field('skips'),
    setPlayerMessage: field('playerMessage'),
    setUserInfo: field('userInfo'),
    setInternetInfo: field('internetInfo'),
    addHomeBlock(state, action: PayloadAction<HomeBlock>) {
      const blocks = state.common.homePageLists.filter((b) => b.title !== action.payload.title);
      blocks.push(action.payload);
      state.common.homePageLists = blocks;
    },
  },
});

export const {
  setFullscreen,
  setPage,
  setPage2,
  setPageProps,
  setCurrentAnime,
  setCurrentEpisodes,
  setCurrentEpisode,
  setCurrentTranslation,
  setCurrentQualities,
  setCurrentQuality,
  setSkips,
  setPlayerMessage,
  setUserInfo,
  setInternetInfo,
  addHomeBlock,
} = commonSlice.actions;

export const commonReducer = commonSlice.reducer;

type Root = { common: CommonState };

export const selectFullscreen = (s: Root) => s.common.common.fullscreen;
export const selectCurrentPage = (s: Root) => s.common.common.currentPage;
export const selectCurrentPageLoading = (s: Root) => s.common.common.currentPageLoading;
export const selectPageProps = (s: Root) => s.common.common.pageProps;
export const selectPagesHistory = (s: Root) => s.common.common.pagesHistory;
export const selectCurrentHistoryId = (s: Root) => s.common.common.currentHistoryId;
export const selectCurrentAnime = (s: Root) => s.common.common.currentAnime;
export const selectCurrentEpisodes = (s: Root) => s.common.common.currentEpisodes;
export const selectCurrentEpisode = (s: Root) => s.common.common.currentEpisode;
export const selectCurrentTranslation = (s: Root) => s.common.common.currentTranslation;
export const selectCurrentQualities = (s: Root) => s.common.common.currentQualities;
export const selectCurrentQuality = (s: Root) => s.common.common.currentQuality;
export const selectSkips = (s: Root) => s.common.common.skips;
export const selectPlayerMessage = (s: Root) => s.common.common.playerMessage;
export const selectHomePageLists = (s: Root) => s.common.common.homePageLists;
export const selectUserInfo = (s: Root) => s.common.common.userInfo;
export const selectInternetInfo = (s: Root) => s.common.common.internetInfo;
