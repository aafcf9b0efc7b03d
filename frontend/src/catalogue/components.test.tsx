import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { makeStore } from '../core/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { Provider } from 'react-redux';
import { setCurrentAnime, setPageProps } from '../core/commonSlice';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import { EpisodeList } from './EpisodeList';
import { getRecentSearches } from './recent';
import { deferred, fakeApi, title } from '../test/fakeApi';
import { TitleCard } from './TitleCard';
import { TitlePage } from './TitlePage';
import type { BridgeShim } from '../core/bridgeShim';

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell();
});

const common = (fields: Record<string, unknown>) =>
  ({ common: { common: { ...makeStore().getState().common.common, ...fields } } }) as never;

describe('TitleCard', () => {
  it('shows its tags and texts, and opens the title from the picture and the info box', () => {
    const anime = title(5, { uhd: true, score: 8.7, rating: 'g', description: '', horizontal_poster: '' });
    const store = makeStore();
    const view = render(<TitleCard anime={anime} dispatch={store.dispatch} />);
    const tags = [...view.container.querySelectorAll('.index-block-content-element-image-tag')].map((e) => e.textContent);
    expect(tags).toEqual(['4K', '8.7', '']);
    expect(screen.getByText('Нет описания')).toBeInTheDocument();
    expect(view.container.querySelector<HTMLElement>('.index-block-content-element-image-img')!.style.backgroundImage).toContain('img.example/5.jpg');

    fireEvent.click(view.container.querySelector('.index-block-content-element-info')!);
    expect(getRecentSearches()).toEqual([]);
    expect(store.getState().common.common.pageProps).toEqual({ id: 5 });
    expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'anime' });

    fireEvent.click(view.container.querySelector('.index-block-content-element-image')!);
    expect(getRecentSearches()).toEqual([{ anime_id: 5, title: 'Тайтл 5', pic: 'https://img.example/5.jpg' }]);
  });

  it('has an empty tag row without 4K, score or rating', () => {
    const view = render(<TitleCard anime={title(1, { score: 0, rating: 'none' })} dispatch={makeStore().dispatch} />);
    expect(view.container.querySelector('.index-block-content-element-image-tags')).toBeEmptyDOMElement();
  });
});

describe('TitlePage', () => {
  it('shows the cached record at once and then the answer', async () => {
    shim.files.set('animes.json', JSON.stringify([title(3, { titles: { russian: 'Старое' } })]));
    const answer = deferred<unknown>();
    fakeApi({ 'GET anime/ids?ids=3': () => answer.promise, 'GET *': () => [] });
    const { store } = renderWithStore(<TitlePage />, common({ pageProps: { id: 3 } }));
    expect(await screen.findByText('Старое')).toBeInTheDocument();
    await act(async () => answer.resolve([title(3, { titles: { russian: 'Новое' } })]));
    expect(await screen.findByText('Новое')).toBeInTheDocument();
    expect(store.getState().common.common.currentAnime?.titles.russian).toBe('Новое');
    await waitFor(() => expect(JSON.parse(shim.files.get('animes.json')!)[0].titles.russian).toBe('Новое'));
  });

  it('a late answer for title A changes nothing once the page shows title B', async () => {
    const a = deferred<unknown>();
    fakeApi({ 'GET anime/ids?ids=1': () => a.promise, 'GET anime/ids?ids=2': () => [title(2)], 'GET *': () => [] });
    const { store } = renderWithStore(<TitlePage />, common({ pageProps: { id: 1 } }));
    act(() => {
      store.dispatch(setPageProps({ id: 2 }));
    });
    expect(await screen.findByText('Тайтл 2')).toBeInTheDocument();
    await act(async () => a.resolve([title(1)]));
    await new Promise((r) => setTimeout(r, 20));
    expect(store.getState().common.common.currentAnime?.id).toBe(2);
    expect(screen.queryByText('Тайтл 1')).toBeNull();
  });

  it('a late answer for title A, opened on a page since left, does not replace title B', async () => {
    shim.files.set('animes.json', JSON.stringify([title(2)]));
    const a = deferred<unknown>();
    fakeApi({ 'GET anime/ids?ids=1': () => a.promise, 'GET anime/ids?ids=2': () => ({ status: 500 }), 'GET *': () => [] });
    const { store, unmount } = renderWithStore(<TitlePage />, common({ pageProps: { id: 1 } }));
    unmount();
    // Title B opened from a card: a new title page.
    act(() => {
      store.dispatch(setCurrentAnime(undefined));
      store.dispatch(setPageProps({ id: 2 }));
    });
    render(
      <Provider store={store}>
        <TitlePage />
      </Provider>,
    );
    expect(await screen.findByText('Тайтл 2')).toBeInTheDocument();
    await act(async () => a.resolve([title(1)]));
    await new Promise((r) => setTimeout(r, 20));
    expect(store.getState().common.common.currentAnime?.id).toBe(2);
    expect(screen.queryByText('Тайтл 1')).toBeNull();
    // Title A's answer is still worth caching.
    await waitFor(() => expect(JSON.parse(shim.files.get('animes.json')!).map((t: { id: number }) => t.id)).toEqual([2, 1]));
  });

  it('a banned title in a restricted country shows only the notice', async () => {
    fakeApi({ 'GET anime/ids?ids=4': () => [title(4, { banned: true })], 'GET *': () => [] });
    renderWithStore(<TitlePage />, common({ pageProps: { id: 4 }, internetInfo: { country: 'ru' } }));
    expect(await screen.findByText('Данное аниме недоступно для просмотра в России и странах СНГ')).toBeInTheDocument();
    expect(screen.queryByText('Смотреть')).toBeNull();
    expect(screen.getByText('Это аниме заблокировано в вашей стране :(')).toBeInTheDocument();
  });

  it('the watch button resumes the latest save', async () => {
    fakeApi({
      'GET episodes/saves/anime/6?size=1': () => [{ episode: { anime_id: 6, number: 3 }, time: 754 }],
      'GET *': () => [],
    });
    const { store } = renderWithStore(<TitlePage />, common({ pageProps: { id: 6 }, currentAnime: title(6) }));
    fireEvent.click(await screen.findByText('3 эп. (12:34)'));
    expect(store.getState().common.common.pageProps).toEqual({ id: 6, watch_save: { animeId: 6, episode: 3, time: 754 } });
    expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'player' });
  });

  it('opens the title on the short-link site', async () => {
    fakeApi({ 'GET *': () => [] });
    shim.handle('plugin:opener|open_path', () => null);
    renderWithStore(<TitlePage />, common({ pageProps: { id: 6 }, currentAnime: title(6) }));
    fireEvent.click(screen.getByText('Открыть на сайте'));
    const call = shim.calls.find((c) => c.cmd === 'plugin:opener|open_path');
    expect(String(call?.args.path)).toMatch(/\/anime\/6$/);
  });
});

describe('EpisodeList', () => {
  const episodes = [
    { ID: 113, number: 13, translations: [{ translation: { title: 'A' } }] },
    { ID: 114, number: 14 },
    { ID: 115, number: 15, translations: [] },
    { ID: 116, number: 16, translations: [] },
    { ID: 117, number: 17, translations: [] },
  ];

  it('numbers rows by position, counts translations and opens the player', async () => {
    fakeApi({ 'GET episodes/anime/9': () => episodes });
    const { store, container } = renderWithStore(<EpisodeList />, common({ currentAnime: title(9) }));
    expect(await screen.findByText('13 эпизод')).toBeInTheDocument();
    const first = container.querySelector('.immersive-list-anime-page-episodes-episode')!;
    expect(first.querySelector('.immersive-list-anime-page-episodes-episode-index')!.textContent).toBe('1');
    expect(screen.getByText('1 озвучек')).toBeInTheDocument();
    expect(screen.getAllByText('0 озвучек')).toHaveLength(4);
    await waitFor(() => expect(JSON.parse(shim.files.get('episodes.json')!)).toEqual([{ anime_id: 9, episodes }]));

    const more = container.querySelectorAll('.ilap-episode-button');
    fireEvent.click(more[1]);
    expect(container.querySelector('.ilap-episode-context-menu')).not.toBeNull();
    fireEvent.click(more[4]);
    expect(container.querySelector('.ilap-episode-context-menu')).toBeNull();
    expect(store.getState().common.common.currentPageLoading).toEqual({ page: 'index' });

    fireEvent.click(screen.getByText('14 эпизод'));
    expect(store.getState().common.common.pageProps).toEqual({ id: 9, watch_save: { animeId: 9, episode: 14, time: 0 } });
  });

  it('a blocked title hides the rows but shows the loading row while the request runs', async () => {
    const answer = deferred<unknown>();
    fakeApi({ 'GET episodes/anime/9': () => answer.promise });
    shim.files.set('episodes.json', JSON.stringify([{ anime_id: 9, episodes }]));
    renderWithStore(<EpisodeList />, common({ currentAnime: title(9, { banned: true }), internetInfo: { offline: true } }));
    expect(screen.getByText('Эпизоды еще загружаются...')).toBeInTheDocument();
    expect(screen.getByText('Это аниме заблокировано в вашей стране :(')).toBeInTheDocument();
    await act(async () => answer.resolve(episodes));
    await waitFor(() => expect(screen.queryByText('Эпизоды еще загружаются...')).toBeNull());
    expect(screen.queryByText('13 эпизод')).toBeNull();
  });

  it('a failed request keeps the cached list; an empty answer empties it but not the cache', async () => {
    shim.files.set('episodes.json', JSON.stringify([{ anime_id: 9, episodes }]));
    const api = fakeApi({ 'GET episodes/anime/9': () => ({ status: 404 }) });
    const view = renderWithStore(<EpisodeList />, common({ currentAnime: title(9) }));
    expect(await screen.findByText('17 эпизод')).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText('Эпизоды еще загружаются...')).toBeNull());
    view.unmount();
    api.on('GET episodes/anime/9', () => []);
    renderWithStore(<EpisodeList />, common({ currentAnime: title(9) }));
    await waitFor(() => expect(screen.queryByText('Эпизоды еще загружаются...')).toBeNull());
    expect(screen.queryByText('13 эпизод')).toBeNull();
    expect(JSON.parse(shim.files.get('episodes.json')!)[0].episodes).toHaveLength(5);
  });
});
