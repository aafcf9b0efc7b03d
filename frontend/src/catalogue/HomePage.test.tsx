import { screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { BridgeShim } from '../core/bridgeShim';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import { HomePage } from './HomePage';
import { deferred, fakeApi, title } from '../test/fakeApi';

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell();
});

const blockTitles = (i: number) =>
  [...document.querySelectorAll('.index-block-content')[i].querySelectorAll('.index-block-content-element-info-title')].map(
    (e) => e.textContent,
  );

describe('HomePage', () => {
  it('shows the cached blocks, then the answers; an empty answer empties its block and file', async () => {
    shim.files.set('home_1.json', JSON.stringify([title(50)]));
    shim.files.set('home_3.json', JSON.stringify([title(51)]));
    const uhd = deferred<unknown>();
    fakeApi({
      'GET episodes/saves/popular?days=7': () => [3, 1, 2],
      'GET anime/ids?ids=3,1,2': () => [title(1), title(2), title(3)],
      'GET anime/filter?size=15&page=0&uhd=true': () => uhd.promise,
      'GET anime/filter?size=15&page=0&score_start=7&status=ongoing&kind=tv': () => ({ status: 404 }),
      'GET anime/filter?size=15&page=0&score_start=9': () => [],
    });
    const { store } = renderWithStore(<HomePage />);
    expect(await screen.findByText('Тайтл 50')).toBeInTheDocument();
    await waitFor(() => expect(blockTitles(0)).toEqual(['Тайтл 1', 'Тайтл 2', 'Тайтл 3']));
    await waitFor(() => expect(shim.files.get('home_3.json')).toBe('[]'));
    expect(blockTitles(3)).toEqual([]);
    expect(blockTitles(2)).toEqual([]);
    expect(shim.files.has('home_2.json')).toBe(false);
    uhd.resolve([title(60), title(1, { titles: { russian: 'Другая копия' } })]);
    await screen.findByText('Тайтл 60');
    await waitFor(() => expect(document.querySelector('.index-page-block-title .loader')).toBeNull());
    // Home answers add new titles to animes.json but never refresh cached ones.
    await waitFor(() => expect(JSON.parse(shim.files.get('animes.json')!).map((t: { id: number }) => t.id).sort()).toEqual([1, 2, 3, 60]));
    expect(JSON.parse(shim.files.get('animes.json')!).find((t: { id: number }) => t.id === 1).titles.russian).toBe('Тайтл 1');
    expect(store.getState().common.common.homePageLists.map((b) => b.title).sort()).toEqual(
      ['Доступно в 4К', 'Лучшее', 'Сейчас смотрят'].sort(),
    );
    expect(shim.calls.some((c) => c.cmd === 'update_rich_presence')).toBe(true);
  });
});
