import { beforeEach, describe, expect, it } from 'vitest';
import type { BridgeShim } from '../bridgeShim';
import { clearWebStorage, quietShell } from '../../test/shell';
import { MIRROR_FILE, restoreLocalStorage, restoreLocalStorageEntries, setStoredItem, snapshotLocalStorage } from './localMirror';
import { getAccessToken, getRefreshToken, storeSignIn } from './tokens';

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell();
});

const mirror = () => JSON.parse(shim.files.get(MIRROR_FILE) ?? 'null');
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('local-storage mirror', () => {
  it('holds every key after a mirrored write, but no token copy', async () => {
    storeSignIn('acc', 'ref');
    localStorage.setItem('working_host', 'http://h/');
    setStoredItem('fav_trans', 'AniStudio');
    setStoredItem('volume', '40');
    await flush();
    expect(mirror()).toEqual({ working_host: 'http://h/', fav_trans: 'AniStudio', volume: '40' });
    expect(Object.keys(snapshotLocalStorage())).not.toContain('accessauth_token');
  });

  it('a restart after a wiped storage restores preferences but not tokens', async () => {
    storeSignIn('acc', 'ref');
    setStoredItem('skipTime', '90');
    await flush();
    clearWebStorage();
    localStorage.setItem('volume', '10');
    await restoreLocalStorage();
    expect(localStorage.getItem('skipTime')).toBe('90');
    expect(localStorage.getItem('volume')).toBe('10');
    expect(getAccessToken()).toBeNull();
    expect(getRefreshToken()).toBeNull();
  });

  it('never restores token copies, even from a mirror that holds them', () => {
    restoreLocalStorageEntries({ volume: '5', accessauth_token: 'x:9999999999' });
    expect(localStorage.getItem('volume')).toBe('5');
    expect(localStorage.getItem('accessauth_token')).toBeNull();
  });

  it('a missing mirror leaves storage alone and only logs', async () => {
    localStorage.setItem('volume', '33');
    await restoreLocalStorage();
    expect(localStorage.getItem('volume')).toBe('33');
    expect(console.error).toHaveBeenCalled();
  });
});
