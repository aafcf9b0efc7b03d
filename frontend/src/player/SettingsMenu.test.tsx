// The episode and translation pickers of the player's menu: their 4K, 1080p and done tags
// and the active row's "Выбрано".
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { setCurrentAnime, setCurrentEpisode, setCurrentEpisodes, setCurrentTranslation } from '../core/commonSlice';
import { fakeApi } from '../test/fakeApi';
import { renderWithStore } from '../test/render';
import { quietShell } from '../test/shell';
import type { BridgeShim } from '../core/bridgeShim';
import { SettingsMenu } from './SettingsMenu';

const tr = (title: string) => ({ translation: { title, note: title === 'Subs' ? 'subtitles' : 'voice' } });
const episodes = [1, 2, 3].map((n) => ({ ID: 100 + n, anime_id: 7, number: n, season: 1, picture: `p${n}`, translations: [tr('A'), tr('Subs')] }));
const entry = (episode: number, translation: string, quality: number) => ({ anime_id: 7, episode, translation, quality });
// A has 4K on episode 1 and 1080p on episode 2; the subtitles have 4K on episode 3 only.
// Another title's entries never count.
const availability = [entry(1, 'A', 2160), entry(2, 'A', 1080), entry(3, 'Subs', 2160), { ...entry(2, 'A', 2160), anime_id: 8 }];
const download = (episode: number, translation: string, anime_id = 7) => ({ anime_id, episode, translation, quality: 480, title: `t${episode}${translation}` });

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell();
  fakeApi({ 'GET kodik/morvale/list/7': () => availability });
  // Episode 2 of A is on disk; episode 3 only in the subtitles; episode 1 of A only for another title.
  shim.files.set('downloaded_episodes.json', JSON.stringify([download(2, 'A'), download(3, 'Subs'), download(1, 'A', 8)]));
});

async function open(view: 'episodes' | 'translations') {
  const r = renderWithStore(<SettingsMenu menu={view} setMenu={() => {}} visibility={10} speed={1} setSpeed={() => {}} />);
  act(() => {
    r.store.dispatch(setCurrentAnime({ id: 7, titles: { russian: 'Проверка' } }));
    r.store.dispatch(setCurrentEpisodes(episodes));
    r.store.dispatch(setCurrentEpisode(episodes[1]));
    r.store.dispatch(setCurrentTranslation({ title: 'A', note: 'voice' }));
  });
  // The availability list and the downloaded records arrive.
  await screen.findAllByText('download_done');
  return r;
}

// Per row: its tags as shown ("done" for the done icon), and whether it says "Выбрано".
const rows = (selector: string) =>
  [...document.querySelectorAll(selector)].map((row) => ({
    tags: [...row.querySelectorAll('.menu_tag')].map((t) => (t.textContent === 'download_done' ? 'done' : t.textContent)),
    chosen: row.querySelector('.menu_row_chosen')?.textContent ?? null,
  }));

describe('the episode picker', () => {
  it('tags each episode by the current translation, and marks the current one', async () => {
    const { store } = await open('episodes');
    await waitFor(() =>
      expect(rows('.episode_row')).toEqual([
        { tags: ['4K'], chosen: null },
        { tags: ['1080p', 'done'], chosen: 'Выбрано' },
        { tags: [], chosen: null },
      ]),
    );
    expect([...document.querySelectorAll('.episode_row .menu_row_text')].map((t) => t.textContent)).toEqual([
      '1 эпизод1 сезон',
      '2 эпизод1 сезон',
      '3 эпизод1 сезон',
    ]);
    // Another translation: the tags follow it.
    act(() => {
      store.dispatch(setCurrentTranslation({ title: 'Subs', note: 'subtitles' }));
    });
    await waitFor(() => expect(rows('.episode_row').map((r) => r.tags)).toEqual([[], [], ['4K', 'done']]));
    fireEvent.click(document.querySelectorAll('.episode_row')[0]);
    expect(store.getState().common.common.currentEpisode?.number).toBe(1);
    expect(rows('.episode_row').map((r) => r.chosen)).toEqual(['Выбрано', null, null]);
  });
});

describe('the translation picker', () => {
  it('tags each translation by any episode of the title, and marks and remembers the chosen one', async () => {
    const { store } = await open('translations');
    await waitFor(() =>
      expect(rows('.translation_row')).toEqual([
        { tags: ['4K', '1080p', 'done'], chosen: 'Выбрано' },
        { tags: ['4K', 'done'], chosen: null },
      ]),
    );
    expect([...document.querySelectorAll('.translation_row .menu_row_note')].map((t) => t.textContent)).toEqual(['Озвучка', 'Субтитры']);
    fireEvent.click(document.querySelectorAll('.translation_row')[1]);
    expect(store.getState().common.common.currentTranslation?.title).toBe('Subs');
    expect(localStorage.getItem('translation_7')).toBe('Subs');
    expect(rows('.translation_row').map((r) => r.chosen)).toEqual([null, 'Выбрано']);
  });
});
