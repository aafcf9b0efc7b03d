import { fireEvent } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { renderWithStore } from '../test/render';
import { clearWebStorage, commandsOf, freshShell } from '../test/shell';
import { WatchTogetherPage } from './WatchTogetherPage';

beforeEach(() => {
  clearWebStorage();
  for (const level of ['log', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe('player keys beside the chat', () => {
  it('typing "f" or a space in the chat toggles nothing; the same keys act once the input is left', () => {
    const shim = freshShell();
    renderWithStore(<WatchTogetherPage wsRef={{ current: null }} />);
    const input = document.querySelector('.wt_chat_new_message input') as HTMLInputElement;
    const video = document.querySelector('video')!;
    const play = vi.spyOn(video, 'play');
    fireEvent.focus(input);
    for (const key of ['f', ' ', 'а']) {
      const event = new KeyboardEvent('keyup', { key, bubbles: true, cancelable: true });
      input.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
    expect(commandsOf(shim)).not.toContain('plugin:window|set_fullscreen');
    expect(play).not.toHaveBeenCalled();

    fireEvent.blur(input);
    fireEvent.keyUp(window, { key: 'f' });
    expect(commandsOf(shim)).toContain('plugin:window|unmaximize');
  });
});
