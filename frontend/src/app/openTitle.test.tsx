// Every way of opening a title page clears the title shown before, so the page never
// shows the former title while the new one loads.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it } from 'vitest';

import { SearchPage, TitleCard, TitlePage } from '../catalogue';
import { DownloadsTab } from '../downloads';
import { setCurrentAnime, setPageProps } from '../core/commonSlice';
import { makeStore } from '../core/store';
import { deferred, fakeApi, title } from '../test/fakeApi';
import { quietShell } from '../test/shell';
import type { BridgeShim } from '../core/bridgeShim';

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell(['log', 'error', 'warn']);
});

type Store = ReturnType<typeof makeStore>;
const find = (selector: string) => document.querySelector(selector) as HTMLElement;

// The opener, how it opens the title, and a text it shows once it is ready.
const openers: [string, (store: Store) => JSX.Element, () => void, string?][] = [
  ["a card's info box", (store) => <TitleCard anime={title(2)} dispatch={store.dispatch} />, () => fireEvent.click(find('.index-block-content-element-info'))],
  ["a card's picture", (store) => <TitleCard anime={title(2)} dispatch={store.dispatch} />, () => fireEvent.click(find('.index-block-content-element-image'))],
  [
    'a recent search',
    () => {
      localStorage.setItem('search_recent', JSON.stringify([{ anime_id: 2, title: 'Недавний', pic: '' }]));
      return <SearchPage />;
    },
    () => fireEvent.click(screen.getByText('Недавний')),
  ],
  [
    'Enter on a number in the search box',
    () => <SearchPage />,
    () => {
      fireEvent.change(find('.search-page .search_input'), { target: { value: 'тайтл 2' } });
      fireEvent.keyDown(find('.search-page .search_input'), { key: 'Enter' });
    },
  ],
  [
    'a downloaded episode',
    () => {
      shim.files.set('downloaded_episodes.json', JSON.stringify([{ anime_id: 2, episode: 1, translation: 'A', quality: 720, title: 'Скачанный' }]));
      return <DownloadsTab />;
    },
    () => fireEvent.click(screen.getByText('Скачанный')),
    'Скачанный',
  ],
];

describe('opening a title page', () => {
  it.each(openers)('from %s clears the title shown before until the new one comes', async (_n, opener, open, ready) => {
    const answer = deferred<unknown>();
    fakeApi({ 'GET anime/ids?ids=2': () => answer.promise, 'GET *': () => [] });
    const store = makeStore();
    store.dispatch(setCurrentAnime(title(1, { titles: { russian: 'Прежний' } })));
    store.dispatch(setPageProps({ id: 1 }));
    render(
      <Provider store={store}>
        {opener(store)}
        <TitlePage />
      </Provider>,
    );
    expect(find('.title-content-title').textContent).toBe('Прежний');
    if (ready) await screen.findByText(ready);

    act(() => open());
    expect(store.getState().common.common.pageProps).toEqual({ id: 2 });
    expect(store.getState().common.common.currentAnime).toBeUndefined();
    expect(find('.title-content-title')).toBeNull();
    expect(screen.queryByText('Прежний')).toBeNull();

    await act(async () => answer.resolve([title(2, { titles: { russian: 'Новый' } })]));
    expect((await screen.findByText('Новый')).className).toBe('title-content-title');
  });
});
