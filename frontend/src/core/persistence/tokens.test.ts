import { beforeEach, describe, expect, it } from 'vitest';
import { quietShell } from '../../test/shell';
import { clearTokens, getAccessToken, getRefreshTime, getRefreshToken, getToken, setToken, storeSignIn } from './tokens';

const now = () => Math.floor(Date.now() / 1000);

beforeEach(() => {
  quietShell();
});

describe('token lookup', () => {
  it.each([
    ['a live entry', `abc:${now() + 100}`, 'abc'],
    ['a value holding ":"', `a:b:c:${now() + 100}`, 'a:b:c'],
    ['an expired entry', `abc:${now() - 1}`, null],
    ['an entry without expiry', 'abc', null],
    ['an empty value', `:${now() + 100}`, null],
    ['no entry', null, null],
  ])('%s', (_name, copy, expected) => {
    if (copy !== null) localStorage.setItem('accessauth_token', copy);
    expect(getToken('access')).toBe(expected);
  });

  it('refresh and refreshTime are kept apart', () => {
    setToken('refreshTime', '1700000000000', 60);
    setToken('refresh', 'r1', 60);
    expect(getRefreshToken()).toBe('r1');
    expect(getRefreshTime()).toBe('1700000000000');
    setToken('refresh', '', -1);
    expect([getRefreshToken(), getRefreshTime()]).toEqual([null, '1700000000000']);
  });

  it('a sign-in stores the entries in local storage only; a sign-out clears all three', () => {
    storeSignIn('acc', 'ref');
    expect(localStorage.getItem('accessauth_token')).toMatch(new RegExp(`^acc:(${now() + 43200}|${now() + 43199})$`));
    expect(localStorage.getItem('refreshauth_token')).toMatch(/^ref:\d+$/);
    expect([getAccessToken(), getRefreshToken(), Number(getRefreshTime())]).toEqual(['acc', 'ref', expect.any(Number)]);
    // A document on the shell's scheme keeps no cookies, so none are relied on.
    expect(document.cookie).toBe('');
    clearTokens();
    expect([getAccessToken(), getRefreshToken(), getRefreshTime()]).toEqual([null, null, null]);
    for (const key of ['accessauth_token', 'refreshauth_token', 'refreshTimeauth_token']) expect(localStorage.getItem(key)).toMatch(/^:\d+$/);
  });

  it('a cookie of the same name is not a token', () => {
    document.cookie = 'access=stale';
    expect(getAccessToken()).toBeNull();
    document.cookie = 'access=; max-age=-1';
  });
});
