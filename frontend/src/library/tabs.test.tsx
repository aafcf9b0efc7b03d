import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeApi, title } from '../test/fakeApi';
import type { BridgeShim } from '../core/bridgeShim';
import { initialCommonState } from '../core/commonSlice';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import { HistoryTab } from './HistoryTab';
import { FOLDERS_FILE, HISTORY_FILE, RECENTLY_FILE } from './libraryCache';
import { LibraryPage } from './LibraryPage';
import { RecentlyWatchedTab } from './RecentlyWatchedTab';

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell(['log', 'error', 'warn']);
});

const spinner = () => document.querySelector('.search_loader');
const cardTitles = () => [...document.querySelectorAll('.index-block-content-element-info-title')].map((e) => e.textContent);
const save = (ID: number, animeId: number, number: number, time: number, duration: number) => ({
  ID,
  anime_id: animeId,
  episode: { anime_id: animeId, number },
  translation: 'Студия',
  time,
  duration,
});

describe('RecentlyWatchedTab', () => {
  it('shows the cache, then at most 15 titles of the answer, and caches them', async () => {
    shim.files.set(RECENTLY_FILE, JSON.stringify([title(90)]));
    const ids = deferred<unknown>();
    const api = fakeApi({
      'GET episodes/saves/recently': () => ids.promise,
      'GET anime/ids?ids=*': () => [title(1), title(2)],
    });
    renderWithStore(<RecentlyWatchedTab />);
    expect(await screen.findByText('Тайтл 90')).toBeInTheDocument();
    expect(spinner()).not.toBeNull();
    ids.resolve(Array.from({ length: 20 }, (_, i) => i + 1));
    await waitFor(() => expect(cardTitles()).toEqual(['Тайтл 1', 'Тайтл 2']));
    expect(spinner()).toBeNull();
    expect(api.urls()).toContain(`GET anime/ids?ids=${Array.from({ length: 15 }, (_, i) => i + 1).join(',')}`);
    await waitFor(() => expect(JSON.parse(shim.files.get(RECENTLY_FILE)!)).toEqual([title(1), title(2)]));
  });

  it.each([
    ['the id list fails', { 'GET episodes/saves/recently': () => ({ status: 404 }) }],
    ['the titles fail', { 'GET episodes/saves/recently': () => [1], 'GET anime/ids?ids=1': () => ({ status: 404 }) }],
  ])('when %s the cached list stays and the loading mark ends', async (_n, routes) => {
    shim.files.set(RECENTLY_FILE, JSON.stringify([title(90)]));
    fakeApi(routes);
    renderWithStore(<RecentlyWatchedTab />);
    await waitFor(() => expect(spinner()).toBeNull());
    expect(cardTitles()).toEqual(['Тайтл 90']);
  });

  it('with no cache and no network both tabs end empty, without a loading mark', async () => {
    fakeApi({});
    const { unmount } = renderWithStore(<RecentlyWatchedTab />);
    await waitFor(() => expect(spinner()).toBeNull());
    expect(cardTitles()).toEqual([]);
    unmount();
    renderWithStore(<HistoryTab />);
    await waitFor(() => expect(spinner()).toBeNull());
    expect(document.querySelectorAll('.history_el')).toHaveLength(0);
    expect(shim.calls.filter((c) => c.cmd === 'write_json')).toEqual([]);
  });
});

describe('HistoryTab', () => {
  it('asks for every save\u2019s title in one request, repeats included, and caches both lists', async () => {
    const saves = Array.from({ length: 40 }, (_, i) => save(i + 1, (i % 3) + 1, i + 1, 60, 120));
    const api = fakeApi({
      'GET episodes/saves/history': () => saves,
      'GET anime/ids?ids=*': () => [title(1), title(2), title(3)],
    });
    renderWithStore(<HistoryTab />);
    await waitFor(() => expect(document.querySelectorAll('.history_el')).toHaveLength(40));
    const asked = api.urls().filter((u) => u.startsWith('GET anime/ids'));
    expect(asked).toEqual([`GET anime/ids?ids=${saves.map((s) => s.anime_id).join(',')}`]);
    await waitFor(() => expect(spinner()).toBeNull());
    expect(JSON.parse(shim.files.get(HISTORY_FILE)!)).toEqual({ history: saves, animes: [title(1), title(2), title(3)] });
  });

  it('draws each save with its title, progress and times; a click resumes it in the player', async () => {
    shim.files.set(HISTORY_FILE, JSON.stringify({ history: [save(9, 9, 1, 1, 2)], animes: [title(9)] }));
    const history = deferred<unknown>();
    fakeApi({
      'GET episodes/saves/history': () => history.promise,
      'GET anime/ids?ids=4,5': () => [title(5), title(4)],
    });
    // A title page seen earlier left its title in the store.
    const { store } = renderWithStore(<HistoryTab />, { common: { common: { ...initialCommonState.common, currentAnime: title(77) } } });
    expect(await screen.findByText('Тайтл 9')).toBeInTheDocument();
    history.resolve([save(1, 4, 3, 3723, 4000), { ...save(2, 5, 7, 30, 0), episode: { anime_id: 55, number: 7 } }]);
    await screen.findByText('Тайтл 4');
    const [first, second] = [...document.querySelectorAll<HTMLElement>('.history_el')];
    expect(first.querySelector<HTMLElement>('.history_el_b')!.style.width).toBe(`${(3723 / 4000) * 100}%`);
    expect(first.querySelector<HTMLElement>('.history_el_poster')!.style.backgroundImage).toBe('url("https://img.example/4.jpg")');
    expect(first.querySelector('.history_el_episode')!.textContent).toBe('3 эпизод, Студия');
    expect(first.querySelector('.history_el_times')!.textContent).toBe('01:02:03/01:06:40');
    // An episode of unknown length draws no bar.
    expect(second.querySelector('.history_el_b')).toBeNull();
    expect(second.querySelector('.history_el_name')!.textContent).toBe('Тайтл 5');

    fireEvent.click(second);
    const c = store.getState().common.common;
    expect(c.pageProps).toEqual({ id: 5, watch_save: { animeId: 55, episode: 7, time: 30 } });
    expect(c.currentPageLoading).toEqual({ page: 'player' });
    expect(c.currentAnime).toEqual(title(5));
  });

  it('keeps the answered saves with the cached titles when the titles fail', async () => {
    shim.files.set(HISTORY_FILE, JSON.stringify({ history: [save(9, 9, 1, 1, 2)], animes: [title(4)] }));
    fakeApi({ 'GET episodes/saves/history': () => [save(1, 4, 2, 5, 10)], 'GET anime/ids?ids=4': () => ({ status: 404 }) });
    renderWithStore(<HistoryTab />);
    await waitFor(() => expect(spinner()).toBeNull());
    expect([...document.querySelectorAll('.history_el_episode')].map((e) => e.textContent)).toEqual(['2 эпизод, Студия']);
    expect(screen.getByText('Тайтл 4')).toBeInTheDocument();
    expect(JSON.parse(shim.files.get(HISTORY_FILE)!).history[0].ID).toBe(9);
  });
});

describe('an answer of 200 that is not a list', () => {
  const cases = [
    {
      route: 'GET folders/my',
      file: FOLDERS_FILE,
      cached: [{ title: 'Моя папка', createdDate: '2024-01-01T00:00:00Z' }],
      view: <LibraryPage />,
      shown: 'Моя папка',
    },
    { route: 'GET episodes/saves/recently', file: RECENTLY_FILE, cached: [title(90)], view: <RecentlyWatchedTab />, shown: 'Тайтл 90' },
    {
      route: 'GET episodes/saves/history',
      file: HISTORY_FILE,
      cached: { history: [save(9, 9, 1, 1, 2)], animes: [title(9)] },
      view: <HistoryTab />,
      shown: 'Тайтл 9',
    },
  ];
  const bodies: [string, unknown][] = [
    ['a web page', '<!doctype html><html><body>Вход в сеть Wi-Fi</body></html>'],
    ['an object', { status: 'maintenance', message: 'Технические работы' }],
  ];
  it.each(cases.flatMap((c) => bodies.map(([what, body]) => ({ ...c, what, body }))))(
    '$route answering $what leaves its cache on screen and on disk',
    async ({ route, file, cached, view, shown, body }) => {
      const text = JSON.stringify(cached, null, 2);
      shim.files.set(file, text);
      // The other lists of the page answer empty, as an account without them would.
      const api = fakeApi({ 'GET folders/my': () => [], 'GET episodes/saves/recently': () => [], [route]: () => body });
      renderWithStore(view);
      expect(await screen.findByText(shown)).toBeInTheDocument();
      await waitFor(() => expect(api.urls()).toContain(route));
      // The request ends as a failure: logged, and the loading mark goes.
      await waitFor(() => expect(vi.mocked(console.error)).toHaveBeenCalled());
      await waitFor(() => expect(spinner()).toBeNull());
      expect(screen.getByText(shown)).toBeInTheDocument();
      expect(shim.files.get(file)).toBe(text);
      expect(shim.calls.filter((c) => c.cmd === 'write_json' && c.args.filename === file)).toEqual([]);
    },
  );
});
