import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeApi, title } from '../test/fakeApi';
import { renderWithStore } from '../test/render';
import { clearWebStorage, freshShell } from '../test/shell';
import { EXAMPLE_LINK, JoinWatchPage } from './JoinWatchPage';

beforeEach(() => {
  freshShell();
  clearWebStorage();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

async function join(text: string) {
  const r = renderWithStore(<JoinWatchPage />);
  fireEvent.change(screen.getByPlaceholderText(EXAMPLE_LINK), { target: { value: text } });
  fireEvent.click(screen.getByText('Войти'));
  await act(async () => {});
  const c = r.store.getState().common.common;
  return { page: c.currentPageLoading.page, loading: c.currentPage, props: c.pageProps, anime: c.currentAnime };
}

describe('JoinWatchPage', () => {
  it.each([
    ['with a hub key', 'https://mrvl.link/watch_together/55701?hub=3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94', { id: 55701, hubId: '3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94' }],
    ['without a hub key', 'https://mrvl.link/watch_together/55701', { id: 55701 }],
  ])('a link %s opens the shared player of its title', async (_, link, props) => {
    const api = fakeApi({ 'GET anime/ids?ids=55701': () => [title(55701)] });
    expect(await join(link)).toEqual({ page: 'watch-together', loading: 'loading', props, anime: title(55701) });
    expect(api.urls()).toEqual(['GET anime/ids?ids=55701']);
  });

  it('the id goes into the query encoded', async () => {
    const api = fakeApi({ 'GET anime/ids?ids=5%26x%3D1': () => [title(5)] });
    expect((await join('watch_together/5&x=1?hub=k')).props).toEqual({ id: 5, hubId: 'k' });
    expect(api.urls()).toEqual(['GET anime/ids?ids=5%26x%3D1']);
  });

  it('an empty answer still opens the page, with no title', async () => {
    fakeApi({ 'GET anime/ids?ids=9': () => [] });
    expect(await join('watch_together/9?hub=k')).toEqual({ page: 'watch-together', loading: 'loading', props: { id: 0, hubId: 'k' }, anime: undefined });
  });

  it.each([
    ['a bare hub key', '3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94', []],
    ['a failed request', 'watch_together/404?hub=k', ['GET anime/ids?ids=404']],
  ])('%s changes nothing', async (_, text, urls) => {
    const api = fakeApi({});
    expect(await join(text)).toEqual({ page: 'index', loading: 'index', props: {}, anime: undefined });
    expect(api.urls()).toEqual(urls);
  });
});
