// The player's controls other than its keys: the time display's copied moment, the
// next-episode and volume buttons, the timeline's hover and click, picture-in-picture.
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setCurrentAnime, setCurrentEpisode, setCurrentEpisodes, setCurrentTranslation, setSkips } from '../core/commonSlice';
import { settings } from '../core/deployment';
import { renderWithStore } from '../test/render';
import { freshShell } from '../test/shell';
import { Controls } from './Controls';
import { initialPlaybackValues, type PlaybackValues } from './engine';
import type { PlayerOperations } from './playerTypes';

const tr = (title: string) => ({ translation: { title, note: 'voice' } });
const episodes = [
  { ID: 1, anime_id: 7, number: 1, translations: [tr('A')] },
  { ID: 2, anime_id: 7, number: 2, translations: [tr('A'), tr('B')] },
  { ID: 3, anime_id: 7, number: 3, translations: [tr('B')] },
];
const title = { id: 7, titles: { russian: 'Проверка' } };

function ops(): PlayerOperations {
  return {
    seek: vi.fn(),
    setVolume: vi.fn(),
    play: vi.fn(),
    pause: vi.fn(),
    togglePlay: vi.fn(),
    toggleFullscreen: vi.fn(() => Promise.resolve()),
    togglePictureInPicture: vi.fn(),
    startSource: vi.fn(),
    recoverBuffer: vi.fn(),
    activity: vi.fn(),
  };
}

function draw({ time = 245, duration = 1420, volume = 40, translation = 'A', episode = 2 } = {}) {
  const shown: PlaybackValues = { ...initialPlaybackValues, time, duration, paused: false };
  const o = ops();
  const view = renderWithStore(
    <Controls shown={shown} live={shown} ops={o} volume={volume} menu="" setMenu={() => {}} />,
  );
  act(() => {
    view.store.dispatch(setCurrentAnime(title));
    view.store.dispatch(setCurrentEpisodes(episodes));
    view.store.dispatch(setCurrentEpisode(episodes[episode - 1]));
    view.store.dispatch(setCurrentTranslation({ title: translation, note: 'voice' }));
  });
  return { ...view, ops: o };
}

const icon = (name: string) => screen.queryAllByText(name, { selector: '.material-symbols-rounded' })[0]?.closest('button') ?? null;

beforeEach(() => {
  freshShell();
});
afterEach(() => {
  vi.restoreAllMocks();
  delete (document as { pictureInPictureEnabled?: boolean }).pictureInPictureEnabled;
});

describe('the time display', () => {
  const cases = [
    { time: 3725.4, duration: 5400, line: 'Момент: 01:02:05 / 01:30:00' },
    { time: 244.6, duration: 1420, line: 'Момент: 04:05 / 23:40' },
  ];
  for (const { time, duration, line } of cases)
    it(`copies the moment at ${line.slice(8)}`, async () => {
      const writeText = vi.fn(() => Promise.resolve());
      Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
      draw({ time, duration });
      fireEvent.click(document.querySelector('.time_display')!);
      expect(writeText).toHaveBeenCalledWith([line, 'Аниме: Проверка', 'Эпизод: 2', `Смотри на ${settings.productSite}`].join('\n'));
    });

  it('a refused clipboard is no error', async () => {
    const error = vi.spyOn(console, 'error');
    const writeText = vi.fn(() => Promise.reject(new Error('denied')));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    draw();
    fireEvent.click(document.querySelector('.time_display')!);
    await act(() => Promise.resolve());
    expect(writeText).toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
  });
});

describe('the next-episode button', () => {
  it('offers the next number that has the translation, and makes it current', () => {
    const { store } = draw({ translation: 'B' });
    const button = document.querySelector('.next_episode')!;
    expect(button.textContent).toBe('skip_next3 серия');
    fireEvent.click(button);
    expect(store.getState().common.common.currentEpisode?.number).toBe(3);
    expect(store.getState().common.common.currentTranslation?.title).toBe('B');
  });

  it('is the last episode when the next number lacks the translation', () => {
    const { store } = draw({ translation: 'A' });
    const button = document.querySelector('.next_episode')!;
    expect(button.textContent).toBe('Эта серия - последняя');
    fireEvent.click(button);
    expect(store.getState().common.common.currentEpisode?.number).toBe(2);
  });
});

describe('the volume button and bar', () => {
  const cases = [
    { volume: 40, shows: 'volume_up', sets: 0 },
    { volume: 0, shows: 'no_sound', sets: 75 },
  ];
  for (const { volume, shows, sets } of cases)
    it(`at ${volume} shows ${shows} and sets ${sets}`, () => {
      const { ops } = draw({ volume });
      fireEvent.click(icon(shows)!);
      expect(ops.setVolume).toHaveBeenCalledWith(sets);
    });
});

describe('the timeline', () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 100, width: 400 } as DOMRect);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(400);
  });

  it('names the time under the pointer with the moment there, and seeks where it is clicked', () => {
    const { ops, store } = draw({ duration: 1400 });
    act(() => {
      store.dispatch(setSkips([{ id: 'op', from: 650, to: 760, momentType: 'opening', translation: 'A', moderated: true }]));
    });
    const bar = document.querySelector('.timeline')!;
    expect(document.querySelector('.timeline_cursor')).toBeNull();
    fireEvent.mouseEnter(bar);
    fireEvent.mouseMove(bar, { clientX: 300 });
    expect(document.querySelector('.timeline_hover_text')?.textContent).toBe('11:40 (opening)');
    fireEvent.mouseMove(bar, { clientX: 120 });
    expect(document.querySelector('.timeline_hover_text')?.textContent).toBe('01:10');
    fireEvent.click(bar, { clientX: 400 });
    expect(ops.seek).toHaveBeenCalledWith(1050);
    fireEvent.mouseLeave(bar);
    expect(document.querySelector('.timeline_cursor')).toBeNull();
  });

  it('the volume bar sets the share of its width that is clicked', () => {
    const { ops } = draw();
    fireEvent.click(document.querySelector('.volume_bar')!, { clientX: 200 });
    expect(ops.setVolume).toHaveBeenCalledWith(25);
  });
});

describe('picture-in-picture', () => {
  for (const enabled of [true, false])
    it(`the button is ${enabled ? 'offered' : 'not offered'} where the web view ${enabled ? 'has' : 'lacks'} it`, () => {
      Object.defineProperty(document, 'pictureInPictureEnabled', { value: enabled, configurable: true });
      const { ops } = draw();
      const button = icon('picture_in_picture');
      expect(!!button).toBe(enabled);
      if (button) {
        fireEvent.click(button);
        expect(ops.togglePictureInPicture).toHaveBeenCalled();
      }
    });
});
