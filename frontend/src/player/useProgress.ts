// What follows the (title, episode, translation) key: the skip marks and the progress
// timer that saves the position and reports it on the events socket.
import { useEffect } from 'react';

import type { AppDispatch, RootState } from '../core/store';
import { apiClient } from '../core/apiClient';
import { setSkips } from '../core/commonSlice';
import { reportable, type PlaybackState } from './engine';
import { progressSave, watchDataFrame } from './playerRules';
import { PROGRESS_PERIOD_MS, type EventsSocketRef } from './playerTypes';
import { fetchSkips } from './skips';

export function useProgress(
  state: PlaybackState,
  dispatch: AppDispatch,
  getState: () => RootState,
  wsRef: EventsSocketRef,
  key: { titleId: number | undefined; number: number | undefined; translation: string },
) {
  const { titleId, number, translation } = key;
  useEffect(() => {
    let current = true;
    dispatch(setSkips([]));
    fetchSkips(dispatch, titleId, number, translation, () => current);
    const timer = setInterval(() => {
      // Only a position the source now playing has reached is saved.
      if (!reportable(state)) return;
      const { time, duration } = state.live;
      const c = getState().common.common;
      const tr = c.currentTranslation?.title ?? '';
      apiClient.post('episodes/saves/save', progressSave(c.currentAnime, c.currentEpisode?.number, tr, time, duration)).catch(() => {});
      const socket = wsRef.current;
      if (socket) {
        try {
          Promise.resolve(socket.send(watchDataFrame(c.currentAnime, c.currentEpisode, tr, time))).catch(() => {});
        } catch {
          /* the socket is gone; the next tick tries the newest one */
        }
      }
    }, PROGRESS_PERIOD_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [state, dispatch, getState, wsRef, titleId, number, translation]);
}
