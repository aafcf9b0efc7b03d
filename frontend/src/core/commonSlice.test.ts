import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from './store';
import {
  addHomeBlock,
  commonReducer,
  initialCommonState,
  selectCurrentHistoryId,
  selectCurrentPage,
  selectCurrentPageLoading,
  selectPageProps,
  selectPagesHistory,
  setPage,
  setPage2,
  setPageProps,
  type PageName,
} from './commonSlice';
import { goBack, goForward, goHome, openPage } from './navigation';

let clock = 1_700_000_000_000;
beforeEach(() => {
  vi.spyOn(Date, 'now').mockImplementation(() => (clock += 1));
});
afterEach(() => vi.restoreAllMocks());

// The loading page's half of a page change, done at once.
function settle(store: AppStore) {
  const s = store.getState();
  if (selectCurrentPage(s) === 'loading') store.dispatch(setPage2(selectCurrentPageLoading(s)));
}

function visit(store: AppStore, page: PageName, props?: Record<string, unknown>) {
  store.dispatch(openPage(page, props));
  settle(store);
}

const pagesOf = (store: AppStore) => selectPagesHistory(store.getState()).map((e) => e.page);

describe('common slice', () => {
  it('starts with the documented fields, in order, and no history id', () => {
    const fields = initialCommonState.common;
    expect(Object.keys(fields)).toEqual([
      'fullscreen', 'currentPage', 'currentPageLoading', 'pageProps', 'pagesHistory', 'currentAnime',
      'currentEpisodes', 'currentEpisode', 'currentTranslation', 'currentQualities', 'currentQuality', 'skips',
      'playerMessage', 'homePageLists', 'userInfo', 'internetInfo',
    ]);
    expect('currentHistoryId' in fields).toBe(false);
    expect(fields).toMatchObject({ fullscreen: false, currentPage: 'index', currentPageLoading: { page: 'index' }, pageProps: {} });
  });

  it('setPage only shows the transition; setPage2 enters and records with the props of that moment', () => {
    const store = makeStore();
    store.dispatch(setPageProps({ id: 5 }));
    store.dispatch(setPage({ page: 'anime' }));
    expect(selectCurrentPage(store.getState())).toBe('loading');
    expect(selectPagesHistory(store.getState())).toEqual([]);
    settle(store);
    const [entry] = selectPagesHistory(store.getState());
    expect(entry).toMatchObject({ page: 'anime', props: { id: 5 } });
    expect(selectCurrentHistoryId(store.getState())).toBe(entry.id);
    expect(selectCurrentPage(store.getState())).toBe('anime');
  });

  it('keeps the newest 15 of 16 page changes', () => {
    const store = makeStore();
    for (let i = 0; i < 16; i++) visit(store, 'anime', { id: i });
    const history = selectPagesHistory(store.getState());
    expect(history).toHaveLength(15);
    expect(history.map((e) => (e.props as { id: number }).id)).toEqual([...Array(15)].map((_, i) => i + 1));
  });

  it('gives distinct ids to changes within one millisecond', () => {
    vi.spyOn(Date, 'now').mockReturnValue(42);
    let state = initialCommonState;
    state = commonReducer(state, setPage2({ page: 'search' }));
    state = commonReducer(state, setPage2({ page: 'friends' }));
    const ids = state.common.pagesHistory.map((e) => e.id);
    expect(new Set(ids).size).toBe(2);
    expect(state.common.currentHistoryId).toBe(ids[1]);
  });

  it('addHomeBlock replaces a block of the same title and moves it to the end', () => {
    let state = initialCommonState;
    for (const b of [{ title: 'a', animes: [1] }, { title: 'b', animes: [2] }, { title: 'a', animes: [3] }])
      state = commonReducer(state, addHomeBlock(b));
    expect(state.common.homePageLists).toEqual([{ title: 'b', animes: [2] }, { title: 'a', animes: [3] }]);
  });
});

describe('history walk', () => {
  it('back restores the previous page and its props without recording', () => {
    const store = makeStore();
    visit(store, 'anime', { id: 1 });
    visit(store, 'anime', { id: 2 });
    store.dispatch(goBack());
    settle(store);
    expect(selectCurrentPage(store.getState())).toBe('anime');
    expect(selectPageProps(store.getState())).toEqual({ id: 1 });
    expect(selectPagesHistory(store.getState())).toHaveLength(2);
    expect(selectCurrentHistoryId(store.getState())).toBe(selectPagesHistory(store.getState())[0].id);
  });

  it.each([
    ['an empty history', [] as PageName[]],
    ['the oldest entry', ['search'] as PageName[]],
  ])('back on %s goes home and records it', (_name, pages) => {
    const store = makeStore();
    for (const p of pages) visit(store, p);
    store.dispatch(setPageProps({ stale: true }));
    store.dispatch(goBack());
    settle(store);
    expect(selectCurrentPage(store.getState())).toBe('index');
    expect(selectPageProps(store.getState())).toBeUndefined();
    expect(pagesOf(store)).toEqual([...pages, 'index']);
  });

  it('forward on the newest entry does nothing; after back it returns', () => {
    const store = makeStore();
    visit(store, 'search');
    visit(store, 'friends');
    const before = store.getState();
    store.dispatch(goForward());
    expect(store.getState()).toBe(before);

    store.dispatch(goBack());
    settle(store);
    store.dispatch(goForward());
    settle(store);
    expect(selectCurrentPage(store.getState())).toBe('friends');
    expect(pagesOf(store)).toEqual(['search', 'friends']);
  });

  it('forward without a current entry goes to the oldest one', () => {
    let state = commonReducer(initialCommonState, setPage2({ page: 'search' }));
    state = commonReducer(state, setPage2({ page: 'my' }));
    const store = makeStore({ common: { common: { ...state.common, currentHistoryId: 999 } } });
    store.dispatch(goForward());
    expect(selectCurrentPageLoading(store.getState())).toEqual({ page: 'search', hisId: state.common.pagesHistory[0].id });
  });

  it('is a log: a new page after going back is appended after the newest', () => {
    const store = makeStore();
    visit(store, 'search');
    visit(store, 'friends');
    store.dispatch(goBack());
    settle(store);
    visit(store, 'my');
    expect(pagesOf(store)).toEqual(['search', 'friends', 'my']);
    store.dispatch(goBack());
    settle(store);
    expect(selectCurrentPage(store.getState())).toBe('friends');
  });

  it('home clears the props after starting the change', () => {
    const store = makeStore();
    visit(store, 'profile', { username: 'u' });
    store.dispatch(goHome());
    expect(selectCurrentPageLoading(store.getState())).toEqual({ page: 'index' });
    expect(selectPageProps(store.getState())).toBeUndefined();
  });
});

