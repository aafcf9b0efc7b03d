// The built-in full-window player: picks the episode and translation, resolves and
// starts the best source, saves progress, and draws the controls over the video.
import { useEffect, useImperativeHandle, useMemo, useRef, useState, type ReactNode, type Ref } from 'react';
import { useStore } from 'react-redux';

import { useAppDispatch, useAppSelector } from '../core/hooks';
import type { RootState } from '../core/store';
import { selectCurrentAnime, selectCurrentEpisode, selectCurrentQuality, selectCurrentTranslation } from '../core/commonSlice';
import { getVolume } from '../core/persistence/preferences';
import { Controls } from './Controls';
import { initialPlaybackValues, newPlaybackState, releasePlayback, type PlaybackState, type PlaybackValues } from './engine';
import { makeOperations } from './operations';
import { PlayerAlert } from './PlayerAlert';
import type { PlayerEpisode } from './playerRules';
import type { EventsSocketRef, PlayerHandle, PlayerOperations } from './playerTypes';
import { SettingsMenu, type MenuState } from './SettingsMenu';
import { SkipsModule } from './SkipsModule';
import type { SourceRecord } from '../sources';
import { usePlayerKeys } from './usePlayerKeys';
import { useProgress } from './useProgress';
import { useSourceSteps } from './useSourceSteps';
import './player.css';

export interface PlayerPageProps {
  wsRef: EventsSocketRef;
  handle?: Ref<PlayerHandle>;
  /** Replaces the controls' episode and translation row. */
  bottomRow?: ReactNode;
  /** While it answers true, the player's keys only keep the controls shown (typing elsewhere). */
  keysHeld?: () => boolean;
}

export function PlayerPage({ wsRef, handle, bottomRow, keysHeld }: PlayerPageProps) {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  const getState = store.getState;
  const anime = useAppSelector(selectCurrentAnime);
  const episode = useAppSelector(selectCurrentEpisode) as PlayerEpisode | null | undefined;
  const translation = useAppSelector(selectCurrentTranslation);
  const quality = useAppSelector(selectCurrentQuality) as SourceRecord | null | undefined;

  const [shown, setShown] = useState<PlaybackValues>(initialPlaybackValues);
  const [speed, setSpeed] = useState(1);
  const [menu, setMenu] = useState<MenuState>('');
  const [volume, setVolumeShown] = useState(getVolume);

  const playback = useRef<PlaybackState | null>(null);
  if (!playback.current) playback.current = newPlaybackState((v) => setShown((s) => ({ ...s, ...v })), dispatch);
  const state = playback.current;

  const ops = useMemo<PlayerOperations>(
    () => makeOperations(state, dispatch, getState, setVolumeShown),
    [state, dispatch, getState],
  );
  useImperativeHandle(handle, () => ({ ops, live: state.live }), [ops, state]);

  const key = `${anime?.id ?? ''}\u0001${episode?.number ?? ''}\u0001${translation?.title ?? ''}`;
  useSourceSteps({ dispatch, getState, state, ops, setMenu, key, quality });
  useProgress(state, dispatch, getState, wsRef, { titleId: anime?.id, number: episode?.number, translation: translation?.title ?? '' });
  usePlayerKeys(state, ops, () => getState().common.common.fullscreen, keysHeld);

  // The chosen speed holds for every later source of the page.
  useEffect(() => {
    state.rate = speed;
    if (!state.video) return;
    state.video.defaultPlaybackRate = speed;
    state.video.playbackRate = speed;
  }, [speed, state]);

  useEffect(() => {
    state.closed = false;
    return () => releasePlayback(state);
  }, [state]);

  return (
    <div className="player" onMouseMove={ops.activity} style={{ cursor: shown.visibility <= 0 ? 'none' : undefined }}>
      <video
        className="player_video"
        autoPlay
        ref={(el) => {
          state.video = el;
        }}
      />
      <SkipsModule
        visibility={shown.visibility}
        time={shown.time}
        duration={shown.duration}
        paused={shown.paused}
        waiting={shown.waiting}
        live={state.live}
        seek={ops.seek}
      />
      <PlayerAlert />
      <SettingsMenu menu={menu} setMenu={setMenu} visibility={shown.visibility} speed={speed} setSpeed={setSpeed} />
      <Controls shown={shown} live={state.live} ops={ops} volume={volume} menu={menu} setMenu={setMenu} bottomRow={bottomRow} />
    </div>
  );
}
