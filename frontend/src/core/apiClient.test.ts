import { AxiosError, AxiosHeaders, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { clearWebStorage, freshShell } from '../test/shell';
import { apiClient, apiHosts, forgetClientTag, getCurrentApiHost, nextApiHost, renewalsDue, resetApiHost } from './apiClient';
import type { BridgeShim } from './bridgeShim';
import { clearTokens, getAccessToken, getRefreshTime, getRefreshToken, setToken, storeSignIn } from './persistence/tokens';

const [main, reserve, mirror] = apiHosts;

describe('nextApiHost', () => {
  it.each([
    [main, reserve],
    [reserve, mirror],
    [mirror, main],
    ['https://elsewhere/', main],
  ])('after %s comes %s', (current, next) => expect(nextApiHost(current)).toBe(next));

  it('the list is main, reserve, mirror twice', () => {
    expect(apiHosts).toHaveLength(6);
    expect(apiHosts.slice(3)).toEqual(apiHosts.slice(0, 3));
    for (const h of apiHosts) expect(h.endsWith('/')).toBe(true);
  });
});

describe('renewalsDue', () => {
  it.each([
    ['all present', { access: 'a', refresh: 'r', refreshTime: 't' }, { pair: false, access: false }],
    ['no access', { access: null, refresh: 'r', refreshTime: 't' }, { pair: false, access: true }],
    ['no refresh time', { access: 'a', refresh: 'r', refreshTime: null }, { pair: true, access: false }],
    ['neither', { access: null, refresh: 'r', refreshTime: null }, { pair: true, access: true }],
    ['no refresh token', { access: null, refresh: null, refreshTime: null }, { pair: false, access: false }],
  ])('%s', (_, tokens, due) => expect(renewalsDue(tokens)).toEqual(due));
});

// Requests answered in memory: each call of the adapter takes the next answer.
type Answer = number | 'drop';
function answering(...answers: Answer[]) {
  const seen: InternalAxiosRequestConfig[] = [];
  const adapter: AxiosAdapter = async (config) => {
    seen.push({ ...config, headers: new AxiosHeaders(config.headers) });
    const a = answers.shift() ?? 200;
    if (a === 'drop') throw new AxiosError('Network Error', AxiosError.ERR_NETWORK, config);
    const response = { data: { ok: true }, status: a, statusText: '', headers: {}, config };
    if (a >= 400) throw new AxiosError(`status ${a}`, AxiosError.ERR_BAD_RESPONSE, config, undefined, response);
    return response;
  };
  apiClient.defaults.adapter = adapter;
  return seen;
}

let shim: BridgeShim;
const fetchMock = vi.fn();
beforeEach(() => {
  shim = freshShell();
  clearWebStorage();
  resetApiHost();
  forgetClientTag();
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('request headers', () => {
  it('client tag from the shell version, bearer token on API paths, none on absolute URLs', async () => {
    setToken('access', 'acc-1', 600);
    setToken('refresh', 'ref-1', 600);
    setToken('refreshTime', '1', 600);
    const seen = answering(200, 200);
    await apiClient.get('users/me', { baseURL: 'https://ignored/' });
    await apiClient.get('https://media.example/playlist.m3u8');
    expect(seen.map((c) => [c.baseURL, c.headers.get('MorVale-From'), c.headers.get('Authorization')])).toEqual([
      [main, 'desktop/win/1.0.0', 'Bearer acc-1'],
      [main, 'desktop/win/1.0.0', undefined],
    ]);
    expect(localStorage.getItem('working_host')).toBe(main);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('the tag falls back to 0.1 when the version call fails, and is asked once', async () => {
    shim.handle('plugin:app|version', () => Promise.reject('no'));
    const seen = answering(200, 200);
    await apiClient.get('a');
    await apiClient.get('b');
    expect(seen.map((c) => c.headers.get('MorVale-From'))).toEqual(['desktop/win/0.1', 'desktop/win/0.1']);
    expect(shim.calls.filter((c) => c.cmd === 'plugin:app|version')).toHaveLength(1);
  });
});

const json = (status: number, body: unknown) => ({ status, json: async () => body });

describe('token renewal', () => {
  it('without access token and refresh time both renewals run; the access answer is the one sent', async () => {
    setToken('refresh', 'ref-old', 600);
    fetchMock
      .mockResolvedValueOnce(json(200, { accessToken: 'acc-pair', refreshToken: 'ref-new' }))
      .mockResolvedValueOnce(json(201, { accessToken: 'acc-only' }));
    const seen = answering(200);
    await apiClient.get('users/me');
    expect(fetchMock.mock.calls.map(([url, init]) => [url, init.method, init.headers, init.body])).toEqual([
      [`${main}users/auth/refresh`, 'POST', { 'Content-Type': 'application/json' }, '{"refreshToken":"ref-old"}'],
      [`${main}users/auth/access`, 'POST', { 'Content-Type': 'application/json' }, '{"refreshToken":"ref-old"}'],
    ]);
    expect(seen[0].headers.get('Authorization')).toBe('Bearer acc-only');
    expect([getAccessToken(), getRefreshToken()]).toEqual(['acc-only', 'ref-new']);
  });

  it('a rejected or unreachable renewal stores nothing and the request still goes out', async () => {
    setToken('refresh', 'ref-old', 600);
    fetchMock.mockResolvedValueOnce(json(401, { error: 'no' })).mockRejectedValueOnce(new TypeError('Failed to fetch'));
    const seen = answering(200);
    await apiClient.get('users/me');
    expect(seen).toHaveLength(1);
    expect(seen[0].headers.get('Authorization')).toBeUndefined();
    expect([getAccessToken(), getRefreshToken()]).toEqual([null, 'ref-old']);
  });
});

describe('a renewal answered after the session changed', () => {
  // The renewal's answer is held back until the session has been ended or replaced.
  it.each([
    ['a sign-out', () => clearTokens(), [null, null, null]],
    ['another account signing in', () => storeSignIn('acc-b', 'ref-b'), ['acc-b', 'ref-b', 'now']],
  ])('after %s stores nothing and the request carries no renewed token', async (_, change, expected) => {
    for (const refreshTime of [false, true]) {
      clearWebStorage();
      setToken('refresh', 'ref-a', 600);
      if (refreshTime) setToken('refreshTime', '1', 600); // only the access token is due
      const answers: ((v: unknown) => void)[] = [];
      fetchMock.mockReset().mockImplementation(() => new Promise((r) => answers.push(r)));
      const seen = answering(200);
      const request = apiClient.get('users/me');
      await vi.waitFor(() => expect(answers).toHaveLength(1));
      change();
      answers[0](json(200, { accessToken: 'acc-a2', refreshToken: 'ref-a2' }));
      if (!refreshTime) {
        await vi.waitFor(() => expect(answers).toHaveLength(2));
        answers[1](json(200, { accessToken: 'acc-a3' }));
      }
      await request;
      const time = getRefreshTime();
      expect([getAccessToken(), getRefreshToken(), time && 'now']).toEqual(expected);
      expect(seen[0].headers.get('Authorization')).toBeUndefined();
    }
  });
});

describe('failover', () => {
  it('an absolute URL is retried at its own address and leaves the host alone', async () => {
    vi.useFakeTimers();
    const seen = answering(503, 200);
    const done = apiClient.get('https://media.example/p.m3u8');
    await vi.advanceTimersByTimeAsync(500);
    await done;
    expect(seen.map((c) => c.url)).toEqual(['https://media.example/p.m3u8', 'https://media.example/p.m3u8']);
    expect(getCurrentApiHost()).toBe(main);
  });

  it('a cancelled request is not retried', async () => {
    const controller = new AbortController();
    controller.abort();
    answering(200);
    await expect(apiClient.get('anime/filter', { signal: controller.signal })).rejects.toMatchObject({ code: 'ERR_CANCELED' });
    expect(getCurrentApiHost()).toBe(main);
  });

  it('waits 500 ms times the attempt, moves the host each time, and gives up after the fifth failure', async () => {
    vi.useFakeTimers();
    const seen = answering('drop', 'drop', 'drop', 'drop', 'drop');
    const failed = apiClient.get('users/me').catch((e) => e);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toHaveLength(1);
    for (const wait of [500, 1000, 1500, 2000]) {
      const before = seen.length;
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(seen.length).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(seen.length).toBe(before + 1);
    }
    expect((await failed).code).toBe('ERR_NETWORK');
    expect(seen.map((c) => c.baseURL)).toEqual([main, reserve, mirror, main, reserve]);
    expect(getCurrentApiHost()).toBe(reserve);
  });
});
