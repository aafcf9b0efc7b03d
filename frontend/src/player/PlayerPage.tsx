// The built-in full-window player: picks the episode and translation, resolves and
// starts the best source, saves progress, and draws the controls over the video.
import { useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type ReactNode, type Ref } from 'react';
import { useStore } from 'react-redux';

import { useAppDispatch, useAppSelector } from '../app/hooks';
import type { RootState } from '../app/store';
import { apiClient } from '../core/apiClient';
import {
  selectCurrentAnime,
  selectCurrentEpisode,
  selectCurrentQuality,
  selectCurrentTranslation,
  setCurrentEpisode,
  setCurrentEpisodes,
  setCurrentQualities,
  setCurrentQuality,
  setCurrentTranslation,
  setPlayerMessage,
  setSkips,
} from '../core/commonSlice';
import { downloadTaskTitle } from '../core/helpers';
import { getVolume, setVolume as storeVolume } from '../core/persistence/preferences';
import { logRequestError } from '../core/requestError';
import { setRichPresence } from '../core/richPresence';
import { cancelTask } from '../core/videosSlice';
import { Controls } from './Controls';
import { toggleShellFullscreen } from './fullscreen';
import {
  initialPlaybackValues,
  playVideo,
  recoverBuffer,
  releasePlayback,
  setValues,
  startPlayback,
  type PlaybackState,
  type PlaybackValues,
} from './engine';
import { keyAction } from './keyboard';
import { getCachedEpisodes } from '../catalogue/titleCache';
import {
  chooseEpisode,
  chooseSource,
  chooseTranslation,
  clampVolume,
  presenceTexts,
  progressSave,
  resumeTime,
  seekTarget,
  watchDataFrame,
  type PlayerEpisode,
  type WatchSave,
} from './playerRules';
import { PlayerAlert } from './PlayerAlert';
import { SettingsMenu, type MenuState } from './SettingsMenu';
import { fetchSkips } from './skips';
import { SkipsModule } from './SkipsModule';
import { getCachedSources, getPreferredTranslation, resolveSources, type SourceRecord } from './sources';
import './player.css';

export const PROGRESS_PERIOD_MS = 14_100;
export const LOADING_MESSAGE = 'Загрузка...';

/** What the events socket reference holds: anything that sends a text frame. */
export interface EventsSocket {
  send(message: string): unknown;
}
export interface EventsSocketRef {
  readonly current: EventsSocket | null | undefined;
}

export interface PlayerOperations {
  seek: (target: number) => void;
  setVolume: (percent: number) => void;
  play: () => void;
  pause: () => void;
  togglePlay: () => void;
  toggleFullscreen: () => Promise<void>;
  togglePictureInPicture: () => void;
  startSource: (src: string) => void;
  recoverBuffer: () => void;
  activity: () => void;
}

/** What a page built around the player (shared viewing) drives it by. */
export interface PlayerHandle {
  ops: PlayerOperations;
  /** The element's values as last seen; read them at the moment of use. */
  live: PlaybackValues;
}

export interface PlayerPageProps {
  wsRef: EventsSocketRef;
  handle?: Ref<PlayerHandle>;
  /** Replaces the controls' episode and translation row. */
  bottomRow?: ReactNode;
  /** While it answers true, the player's keys only keep the controls shown (typing elsewhere). */
  keysHeld?: () => boolean;
}

const isOffline = (info: Record<string, unknown> | null | undefined) => !info || !info.ip;

export function PlayerPage({ wsRef, handle, bottomRow, keysHeld }: PlayerPageProps) {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  const now = () => store.getState().common.common;
  const anime = useAppSelector(selectCurrentAnime);
  const episode = useAppSelector(selectCurrentEpisode) as PlayerEpisode | null | undefined;
  const translation = useAppSelector(selectCurrentTranslation);
  const quality = useAppSelector(selectCurrentQuality) as SourceRecord | null | undefined;

  const [shown, setShown] = useState<PlaybackValues>(initialPlaybackValues);
  const [speed, setSpeed] = useState(1);
  const [menu, setMenu] = useState<MenuState>('');
  const [volume, setVolumeShown] = useState(getVolume);

  const playback = useRef<PlaybackState | null>(null);
  if (!playback.current)
    playback.current = {
      video: null,
      hls: null,
      live: { ...initialPlaybackValues },
      publish: (v) => setShown((s) => ({ ...s, ...v })),
      dispatch,
      videoHandlersSet: false,
      fadeTimer: null,
    };
  const state = playback.current;
  // The quality that the source choice has just started; its store change must not start it again.
  const startedByChoice = useRef<SourceRecord | null | undefined>(undefined);
  const sourceStepSeq = useRef(0);

  const ops = useMemo<PlayerOperations>(() => {
    const setVolume = (percent: number) => {
      const v = clampVolume(percent);
      storeVolume(v);
      setVolumeShown(v);
      if (state.video) state.video.volume = v / 100;
    };
    const seek = (target: number) => {
      if (!state.video || typeof target !== 'number' || Number.isNaN(target)) return;
      const t = seekTarget(target, state.live.duration);
      state.video.currentTime = t;
      setValues(state, { time: t });
    };
    const pause = () => {
      state.video?.pause();
      setValues(state, { paused: true });
    };
    const play = () => playVideo(state);
    return {
      seek,
      setVolume,
      play,
      pause,
      togglePlay: () => {
        if (state.video?.paused) play();
        else pause();
        state.live.visibility = 10;
      },
      toggleFullscreen: () => toggleShellFullscreen(store.getState().common.common.fullscreen, dispatch),
      togglePictureInPicture: () => {
        if (document.pictureInPictureElement) {
          document.exitPictureInPicture().catch((e) => console.error(e));
        } else if (document.pictureInPictureEnabled && state.video) {
          state.video.requestPictureInPicture().catch((e) => console.error(e));
        }
      },
      startSource: (src: string) => startPlayback(src, state, { setVolume, recoverBuffer: () => recoverBuffer(state) }),
      recoverBuffer: () => recoverBuffer(state),
      activity: () => {
        state.live.visibility = 10;
      },
    };
  }, [state, dispatch, store]);

  useImperativeHandle(handle, () => ({ ops, live: state.live }), [ops, state]);

  const downloadStop = useCallback(
    (source: SourceRecord | null | undefined) => {
      const c = now();
      if (!c.currentAnime || !c.currentEpisode || !c.currentTranslation || !source) return;
      const title = downloadTaskTitle(c.currentAnime, c.currentEpisode, c.currentTranslation, Number(source.quality));
      dispatch(cancelTask({ title, src: '' }));
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [dispatch],
  );

  const watchSave = () => (now().pageProps as { watch_save?: WatchSave } | undefined)?.watch_save;

  const sourceChoice = (list: SourceRecord[]) => {
    const c = now();
    const title = c.currentAnime;
    const ep = c.currentEpisode;
    if (!title || !ep) return;
    if (list.length) setMenu('');
    const { sorted, chosen } = chooseSource(list);
    dispatch(setCurrentQualities(sorted));
    startedByChoice.current = chosen ?? null;
    dispatch(setCurrentQuality(chosen));
    ops.startSource(chosen?.src ?? '');
    downloadStop(chosen);
    const resume = resumeTime(watchSave(), title, ep);
    if (resume !== undefined) ops.seek(resume);
    const tr = c.currentTranslation?.title ?? '';
    const texts = presenceTexts(title, ep, tr);
    setRichPresence(texts.details, texts.state).catch(() => {});
  };

  const sourceStep = async () => {
    const c = now();
    const title = c.currentAnime;
    const ep = c.currentEpisode;
    const tr = c.currentTranslation;
    if (!title || !ep || !tr) return;
    const seq = ++sourceStepSeq.current;
    const stale = () => seq !== sourceStepSeq.current;
    dispatch(setPlayerMessage(LOADING_MESSAGE));
    ops.seek(0);
    let list: SourceRecord[] = [];
    let failed = false;
    try {
      list = await resolveSources(title.id, ep.number, tr.title, '');
    } catch (e) {
      logRequestError(e);
      failed = true;
    }
    if (stale()) return;
    if (isOffline(now().internetInfo) && (failed || !list.length)) {
      list = await getCachedSources(title.id, ep.number, tr.title).catch(() => []);
      if (stale()) return;
    } else if (failed) return;
    sourceChoice(list);
  };

  const choose = (list: PlayerEpisode[], keepTranslation = false) => {
    const title = now().currentAnime;
    if (!title) return;
    dispatch(setCurrentEpisodes(list));
    const ep = chooseEpisode(title, list, watchSave());
    if (!ep) return;
    dispatch(setCurrentEpisode(ep));
    const held = now().currentTranslation;
    // An episode that has the translation already playing keeps it.
    const keep = keepTranslation && held && (ep.translations ?? []).some((t) => t.translation?.title === held.title);
    const tr = keep ? held : chooseTranslation(ep, getPreferredTranslation(Number(ep.anime_id)));
    if (tr && tr !== held) dispatch(setCurrentTranslation(tr));
  };

  // Opening: episode step, source step and quality start, once.
  const opened = useRef(false);
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    const c = now();
    const title = c.currentAnime;
    if (!title) return;
    const held = c.currentEpisodes;
    const heldIsThisTitle = !!held?.length && Number(held[0].anime_id) === title.id;
    const ws = watchSave();
    if (heldIsThisTitle) {
      // A resume point for this title picks its episode from the list already held.
      if (ws && Number(ws.animeId) === title.id) choose(held as PlayerEpisode[], true);
    } else {
      apiClient
        .get(`episodes/anime/${title.id}`)
        .then((res) => choose(Array.isArray(res.data) ? res.data : []))
        .catch(async (e) => {
          logRequestError(e);
          if (!isOffline(now().internetInfo)) return;
          try {
            choose((await getCachedEpisodes(title.id)) as PlayerEpisode[]);
          } catch {
            /* nothing cached */
          }
        });
    }
    if (Number(c.currentEpisode?.anime_id) === title.id) {
      sourceStep();
      if (c.currentQuality) {
        const q = c.currentQuality as SourceRecord;
        ops.startSource(q.src);
        downloadStop(q);
      }
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Later changes of episode or translation run the source step again.
  const firstKey = useRef(true);
  useEffect(() => {
    if (firstKey.current) {
      firstKey.current = false;
      return;
    }
    sourceStep();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [episode, translation]);

  // Quality start: a changed current quality (the quality menu) starts its source.
  const firstQuality = useRef(true);
  useEffect(() => {
    if (firstQuality.current) {
      firstQuality.current = false;
      return;
    }
    if (!quality || typeof quality !== 'object') return;
    if (startedByChoice.current === quality) {
      startedByChoice.current = undefined;
      return;
    }
    ops.startSource(quality.src);
    downloadStop(quality);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [quality]);

  // Skip marks and the progress timer follow the (title, episode, translation) key.
  const titleId = anime?.id;
  const number = episode?.number;
  const trTitle = translation?.title ?? '';
  useEffect(() => {
    let current = true;
    dispatch(setSkips([]));
    fetchSkips(dispatch, titleId, number, trTitle, () => current);
    const timer = setInterval(() => {
      const { time, duration } = state.live;
      if (!(time > 0)) return;
      const c = now();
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
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [titleId, number, trTitle]);

  // Keyboard, from open to close.
  const keysHeldRef = useRef(keysHeld);
  keysHeldRef.current = keysHeld;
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
      if (keysHeldRef.current?.()) return;
      const { time, duration } = state.live;
      switch (action) {
        case 'escape':
          if (store.getState().common.common.fullscreen) ops.toggleFullscreen();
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
  }, [ops, state, store]);

  useEffect(() => {
    if (state.video) state.video.playbackRate = speed;
  }, [speed, state]);

  useEffect(() => () => releasePlayback(state), [state]);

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
