import { beforeEach, describe, expect, it, vi } from 'vitest';

import { makeStore } from './store';
import { clearWebStorage, freshShell } from '../test/shell';
import { initialCommonState, setUserInfo } from './commonSlice';
import { handleDeepLink, parseDeepLink } from './deepLink';
import { getAccessToken, getRefreshToken } from './persistence/tokens';

describe('parseDeepLink', () => {
  it.each([
    ['mrvl://auth?access=a1&refresh=r1', { kind: 'signIn', access: 'a1', refresh: 'r1' }],
    [['mrvl://auth?access=a%3D1&refresh=r1', 'mrvl://anime?id=2'], { kind: 'signIn', access: 'a=1', refresh: 'r1' }],
    ['mrvl://auth?access=a1', { kind: 'none' }],
    ['mrvl://auth?access=&refresh=r1', { kind: 'none' }],
    // The first word found in the whole text decides, also inside a user name.
    ['mrvl://profile?username=author', { kind: 'none' }],
    ['mrvl://profile?username=sakura', { kind: 'profile', username: 'sakura' }],
    ['mrvl://profile', { kind: 'profile', username: '' }],
    ['mrvl://anime?id=42', { kind: 'anime', id: 42 }],
    ['mrvl://anime', { kind: 'anime', id: 0 }],
    ['mrvl://anime?id=abc', { kind: 'anime', id: 0 }],
    ['mrvl://profile/anime?username=x&id=3', { kind: 'profile', username: 'x' }],
    ['mrvl://watch_together?id=1&hub=k', { kind: 'none' }],
    ['not a url with anime in it', { kind: 'none' }],
    [[], { kind: 'none' }],
    [undefined, { kind: 'none' }],
  ])('%j', (payload, action) => expect(parseDeepLink(payload)).toEqual(action));
});

describe('handleDeepLink', () => {
  beforeEach(() => {
    freshShell();
    clearWebStorage();
    vi.spyOn(console, 'log').mockImplementation(() => {});
  });

  it('a sign-in link while signed out stores the pair and loads the user', () => {
    const store = makeStore();
    const load = vi.fn();
    store.dispatch(handleDeepLink(['mrvl://auth?access=a1&refresh=r1'], load));
    expect([getAccessToken(), getRefreshToken(), load.mock.calls.length]).toEqual(['a1', 'r1', 1]);
  });

  it('a sign-in link while signed in is ignored', () => {
    const store = makeStore();
    store.dispatch(setUserInfo({ username: 'demo' }));
    const load = vi.fn();
    store.dispatch(handleDeepLink('mrvl://auth?access=a2&refresh=r2', load));
    expect([getAccessToken(), getRefreshToken(), load.mock.calls.length]).toEqual([null, null, 0]);
  });

  it.each([
    ['mrvl://profile?username=kenji', 'profile', { username: 'kenji' }],
    ['mrvl://anime?id=7', 'anime', { id: 7 }],
  ])('%s opens its page, signed in or not', (link, page, props) => {
    for (const user of [undefined, { username: 'demo' }]) {
      const store = makeStore({ common: { common: { ...initialCommonState.common, userInfo: user } } });
      store.dispatch(handleDeepLink(link, () => {}));
      const s = store.getState().common.common;
      expect([s.currentPage, s.currentPageLoading, s.pageProps]).toEqual(['loading', { page }, props]);
    }
  });
});
