import { beforeEach, describe, expect, it, vi } from 'vitest';
import { quietShell } from '../../test/shell';
import { clearTokens, getAccessToken, getRefreshTime, getRefreshToken, getToken, setToken, storeSignIn } from './tokens';

const now = () => Math.floor(Date.now() / 1000);

beforeEach(() => {
  quietShell();
});

describe('token lookup', () => {
  it.each([
    ['cookie', 'access=abc', null, 'abc'],
    ['cookie with "=" in the value', 'access=a=b==', null, 'a=b=='],
    ['cookie gone, valid copy', '', `abc:${now() + 100}`, 'abc'],
    ['cookie gone, copy with ":" in the value', '', `a:b:c:${now() + 100}`, 'a:b:c'],
    ['cookie gone, expired copy', '', `abc:${now() - 1}`, null],
    ['cookie gone, copy without expiry', '', 'abc', null],
    ['nothing at all', '', null, null],
  ])('%s', (_name, cookie, copy, expected) => {
    if (cookie) document.cookie = cookie;
    if (copy !== null) localStorage.setItem('accessauth_token', copy);
    expect(getToken('access')).toBe(expected);
  });

  it('refresh never yields the refreshTime cookie, in either order', () => {
    document.cookie = 'refreshTime=1700000000000';
    document.cookie = 'refresh=r1';
    expect(getRefreshToken()).toBe('r1');
    expect(getRefreshTime()).toBe('1700000000000');
    document.cookie = 'refresh=; max-age=-1';
    expect(getRefreshToken()).toBeNull();
  });

  it('a sign-in stores cookie and copy; a sign-out clears all three', () => {
    storeSignIn('acc', 'ref');
    expect(localStorage.getItem('accessauth_token')).toMatch(new RegExp(`^acc:${now() + 43200}$|^acc:${now() + 43199}$`));
    expect([getAccessToken(), getRefreshToken(), Number(getRefreshTime())]).toEqual(['acc', 'ref', expect.any(Number)]);
    clearTokens();
    expect([getAccessToken(), getRefreshToken(), getRefreshTime()]).toEqual([null, null, null]);
    expect(document.cookie).toBe('');
  });

  it('a failing cookie write still writes the copy', () => {
    const spy = vi.spyOn(document, 'cookie', 'set').mockImplementation(() => {
      throw new Error('blocked');
    });
    setToken('access', 'v', 60);
    spy.mockRestore();
    expect(getAccessToken()).toBe('v');
  });
});
