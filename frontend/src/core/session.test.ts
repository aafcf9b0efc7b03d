import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { makeStore } from './store';
import { failure, fakeApi } from '../test/fakeApi';
import { clearWebStorage, freshShell } from '../test/shell';
import { resetApiHost } from './apiClient';
import type { BridgeShim } from './bridgeShim';
import { getUserInfo, loadConnectionInfo } from './session';
import { getRefreshToken, storeSignIn } from './persistence/tokens';

let shim: BridgeShim;
const fetchMock = vi.fn();
beforeEach(() => {
  shim = freshShell();
  clearWebStorage();
  resetApiHost();
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('loadConnectionInfo', () => {
  it.each([
    ['an answer', async () => ({ ok: true, json: async () => ({ ip: '1.2.3.4', country: 'RU', extra: 1 }) }), { ip: '1.2.3.4', country: 'RU', extra: 1, offline: false }],
    ['JSON null', async () => ({ ok: true, json: async () => null }), { offline: true }],
    ['an error status', async () => ({ ok: false, status: 500, json: async () => ({}) }), { offline: true }],
    ['no answer', async () => Promise.reject(new TypeError('Failed to fetch')), undefined],
    ['an unparsable answer', async () => ({ ok: true, json: async () => Promise.reject(new SyntaxError('bad')) }), undefined],
  ])('%s', async (_, answer, stored) => {
    fetchMock.mockImplementation(answer);
    const store = makeStore();
    await store.dispatch(loadConnectionInfo());
    expect(fetchMock.mock.calls[0]).toEqual(['http://127.0.0.1:18101/i']);
    expect(store.getState().common.common.internetInfo).toEqual(stored);
  });
});

describe('getUserInfo', () => {
  const cached = { username: 'cached', level: 1 };
  const fresh = { username: 'fresh', level: 2 };
  // Every request gets the same answer, as users/me would give it.
  const answerMe = (status: number) => fakeApi({ '* *': () => (status >= 400 ? failure(status, fresh, 'x') : fresh) });

  it.each([
    [200, { username: 'fresh', level: 2 }, true],
    [401, cached, true],
    [403, undefined, false],
  ])('users/me answering %i leaves %j, tokens kept: %s', async (status, user, kept) => {
    fetchMock.mockRejectedValue(new TypeError('offline'));
    shim.files.set('userinfo.json', JSON.stringify(cached));
    storeSignIn('a', 'r');
    answerMe(status);
    const store = makeStore();
    await store.dispatch(getUserInfo());
    expect(store.getState().common.common.userInfo).toEqual(cached);
    await settle();
    await settle();
    expect(store.getState().common.common.userInfo).toEqual(user);
    expect(Boolean(getRefreshToken())).toBe(kept);
    // A refused account is signed out, and its cached record goes with it.
    await settle();
    const file = shim.files.get('userinfo.json');
    expect(file === undefined ? undefined : JSON.parse(file)).toEqual(status === 200 ? user : status === 403 ? undefined : cached);
  });
});
