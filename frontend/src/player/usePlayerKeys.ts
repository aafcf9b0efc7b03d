// The player's keys, from the page's opening to its closing.
import { useEffect, useRef } from 'react';

import { getVolume } from '../core/persistence/preferences';
import { setValues, type PlaybackState } from './engine';
import { keyAction } from './keyboard';
import type { PlayerOperations } from './playerTypes';

export function usePlayerKeys(state: PlaybackState, ops: PlayerOperations, isFullscreen: () => boolean, keysHeld?: () => boolean) {
  const held = useRef(keysHeld);
  held.current = keysHeld;
  const fullscreen = useRef(isFullscreen);
  fullscreen.current = isFullscreen;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = keyAction(e.key);
      if (!action) {
        console.log('Нажата клавиша', e.key);
        return;
      }
      e.preventDefault();
      state.live.visibility = 10;
      setValues(state, { visibility: 10 });
      if (held.current?.()) return;
      const { time, duration } = state.live;
      switch (action) {
        case 'escape':
          if (fullscreen.current()) ops.toggleFullscreen();
          break;
        case 'fullscreen':
          ops.toggleFullscreen();
          break;
        case 'playPause':
          ops.togglePlay();
          break;
        case 'back':
          ops.seek(Math.max(0, time - 10));
          break;
        case 'forward':
          ops.seek(Math.min(time + 10, duration));
          break;
        case 'volumeUp':
          ops.setVolume(getVolume() + 5);
          break;
        case 'volumeDown':
          ops.setVolume(getVolume() - 5);
          break;
        case 'mute':
          ops.setVolume(0);
          break;
      }
    };
    window.addEventListener('keyup', onKey);
    return () => window.removeEventListener('keyup', onKey);
  }, [ops, state]);
}
