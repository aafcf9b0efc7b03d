import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { addRecentSearch } from '../catalogue';
import { deferred, fakeApi, title } from '../test/fakeApi';
import type { BridgeShim } from '../core/bridgeShim';
import { setPage2 } from '../core/commonSlice';
import { storeSignIn } from '../core/persistence/tokens';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import { AppRoot } from './AppRoot';

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell(['log', 'warn', 'error']);
  vi.stubGlobal('fetch', () => Promise.reject(new TypeError('offline')));
});
afterEach(() => vi.unstubAllGlobals());

// The session's pages are compiled on their first import, which on a busy machine takes
// longer than a test's own limit: they are compiled here, once, so the tests time only
// what the pages do.
beforeAll(() => import('./sessionPages'), 120_000);

const users = { a: { id: 'a-1', username: 'Первый', level: 3 }, b: { id: 'b-2', username: 'Второй', level: 1 } };
const never = () => new Promise(() => {});
const ACCOUNT_FILES = ['userinfo.json', 'my_folders.json', 'saves_recently.json', 'saves_history.json'];

/** The first account's service; the second one's lists never answer, so only caches could show. */
function service() {
  let who: keyof typeof users = 'a';
  fakeApi({
    'GET users/me': () => users[who],
    'GET folders/my': () => (who === 'a' ? [{ title: 'Папка первого' }] : never()),
    'GET episodes/saves/recently': () => (who === 'a' ? [1] : never()),
    'GET episodes/saves/history': () => (who === 'a' ? [{ ID: 1, anime_id: 1, episode: { anime_id: 1, number: 1 }, time: 1, duration: 2 }] : never()),
    'GET anime/ids*': () => [title(1)],
  });
  return { become: (next: keyof typeof users) => void (who = next) };
}

const pageText = () => document.querySelector('.page')?.textContent ?? '';
const openLibrary = (store: ReturnType<typeof renderWithStore>['store']) => act(() => void store.dispatch(setPage2({ page: 'my' })));

describe('per-account caches', () => {
  it('after signing out and in as another user, none of the first user\u2019s lists show', async () => {
    const api = service();
    shim.files.set('animes.json', JSON.stringify([title(7)]));
    storeSignIn('a-access', 'a-refresh');
    addRecentSearch(5, 'Поиск первого', '');
    const { store } = renderWithStore(<AppRoot />);
    await screen.findByText('Первый');

    await openLibrary(store);
    // The library's chunk is fetched on this first visit.
    await screen.findByText('Папка первого', undefined, { timeout: 5000 });
    await screen.findByText('Тайтл 1');
    fireEvent.click(screen.getByText('История'));
    await waitFor(() => expect(shim.files.has('saves_history.json')).toBe(true));
    for (const f of ACCOUNT_FILES) expect(shim.files.has(f), f).toBe(true);

    fireEvent.mouseEnter(document.querySelector('.navigation')!);
    fireEvent.click(document.querySelector('.nav-user-logout')!);
    await waitFor(() => expect(document.querySelector('.auth_container')).not.toBeNull());
    await waitFor(() => expect(ACCOUNT_FILES.filter((f) => shim.files.has(f))).toEqual([]));
    expect(localStorage.getItem('search_recent')).toBeNull();
    await waitFor(() => expect(JSON.parse(shim.files.get('local-storage.json')!)).not.toHaveProperty('search_recent'));
    // The catalogue's caches hold nothing personal and stay.
    expect(JSON.parse(shim.files.get('animes.json')!)).toContainEqual(title(7));

    api.become('b');
    shim.emit('deep-link://new-url', ['mrvl://auth?access=b-access&refresh=b-refresh']);
    await screen.findByText('Второй');
    await openLibrary(store);
    await act(() => new Promise((r) => setTimeout(r, 20)));
    fireEvent.click(screen.getByText('История'));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(pageText()).not.toMatch(/Папка первого|Тайтл 1|Первый/);
    await act(() => void store.dispatch(setPage2({ page: 'search' })));
    await screen.findByText('Начните писать', undefined, { timeout: 5000 });
    expect(pageText()).not.toContain('Поиск первого');
  });

  it('a cached user replaced by another account\u2019s answer takes the former account\u2019s lists with it', async () => {
    const api = service();
    api.become('b');
    shim.files.set('userinfo.json', JSON.stringify(users.a));
    shim.files.set('my_folders.json', JSON.stringify([{ title: 'Папка первого' }]));
    storeSignIn('b-access', 'b-refresh');
    const { store } = renderWithStore(<AppRoot />);
    await screen.findByText('Второй');
    await waitFor(() => expect(shim.files.has('my_folders.json')).toBe(false));
    await openLibrary(store);
    await screen.findByText('История', undefined, { timeout: 5000 });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(pageText()).not.toContain('Папка первого');
    await waitFor(() => expect(JSON.parse(shim.files.get('userinfo.json')!)).toEqual(users.b));
  });

  it('an answer for the former account that arrives after signing out is not cached', async () => {
    const late = deferred<unknown>();
    fakeApi({ 'GET users/me': () => users.a, 'GET folders/my': () => late.promise, 'GET episodes/saves/recently': () => late.promise });
    storeSignIn('a-access', 'a-refresh');
    const { store } = renderWithStore(<AppRoot />);
    await screen.findByText('Первый');
    await openLibrary(store);
    await screen.findByText('История', undefined, { timeout: 5000 });
    fireEvent.mouseEnter(document.querySelector('.navigation')!);
    fireEvent.click(document.querySelector('.nav-user-logout')!);
    await waitFor(() => expect(document.querySelector('.auth_container')).not.toBeNull());
    late.resolve([]);
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(shim.files.has('my_folders.json')).toBe(false);
    expect(shim.files.has('saves_recently.json')).toBe(false);
  });
});
