import { act } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithStore } from '../test/render';
import { freshShell } from '../test/shell';
import { initialPlaybackValues, type PlaybackValues } from './engine';
import type { SkipMark } from './skips';
import { SkipsModule } from './SkipsModule';

const mark: SkipMark = { id: 'op', from: 90, to: 180, momentType: 'opening', moderated: true };

beforeEach(() => {
  freshShell();
  vi.useFakeTimers();
  localStorage.setItem('skip_module_last_actions', 'skip,skip');
});
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

function player(startAt: number) {
  const live: PlaybackValues = { ...initialPlaybackValues, time: startAt, duration: 1400, paused: false };
  const seek = vi.fn();
  const view = (time: number) => (
    <SkipsModule visibility={10} time={time} duration={1400} paused={false} waiting={false} live={live} seek={seek} marks={[mark]} />
  );
  const { rerender, store } = renderWithStore(view(startAt));
  return {
    seek,
    moveTo: (time: number) => {
      live.time = time;
      rerender(<Provider store={store}>{view(time)}</Provider>);
    },
    countdownShown: () => document.querySelector('.skips_module_countdown') !== null,
  };
}

describe('SkipsModule automatic choice', () => {
  it('skips to the end of the mark once 5 s of playback inside it have passed', () => {
    const p = player(88);
    expect(p.countdownShown()).toBe(true);
    act(() => void vi.advanceTimersByTime(5100));
    expect(p.seek).toHaveBeenCalledWith(180);
    expect(localStorage.getItem('skip_module_last_actions')).toBe('skip,skip,skip');
  });

  it.each([
    ['a seek past the mark', 600],
    ['a seek back before it', 30],
  ])('is dropped by %s: playback stays where the user went', (_case, target) => {
    const p = player(88);
    act(() => void vi.advanceTimersByTime(1000));
    p.moveTo(target);
    act(() => void vi.advanceTimersByTime(10_000));
    expect(p.seek).not.toHaveBeenCalled();
    expect(p.countdownShown()).toBe(false);
    expect(localStorage.getItem('skip_module_last_actions')).toBe('skip,skip');
  });
});
