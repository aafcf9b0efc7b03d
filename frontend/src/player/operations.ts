// The operations the page gives its controls, its keys and the pages built around it.
import type { AppDispatch, RootState } from '../core/store';
import { setVolume as storeVolume } from '../core/persistence/preferences';
import { playVideo, recoverBuffer, seekTo, setValues, startPlayback, type PlaybackState } from './engine';
import { toggleShellFullscreen } from './fullscreen';
import { clampVolume, seekTarget } from './playerRules';
import type { PlayerOperations } from './playerTypes';

export function makeOperations(
  state: PlaybackState,
  dispatch: AppDispatch,
  getState: () => RootState,
  showVolume: (v: number) => void,
): PlayerOperations {
  const setVolume = (percent: number) => {
    const v = clampVolume(percent);
    storeVolume(v);
    showVolume(v);
    if (state.video) state.video.volume = v / 100;
  };
  const pageOps = { setVolume, recoverBuffer: () => recoverBuffer(state) };
  const seek = (target: number) => {
    if (!state.video || typeof target !== 'number' || Number.isNaN(target)) return;
    const t = seekTarget(target, state.live.duration);
    // A place the user picks is saved as it is, even before where the source started.
    state.startedFrom = 0;
    seekTo(state, pageOps, t);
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
    toggleFullscreen: () => toggleShellFullscreen(getState().common.common.fullscreen, dispatch),
    togglePictureInPicture: () => {
      if (document.pictureInPictureElement) {
        document.exitPictureInPicture().catch((e) => console.error(e));
      } else if (document.pictureInPictureEnabled && state.video) {
        state.video.requestPictureInPicture().catch((e) => console.error(e));
      }
    },
    startSource: (src: string, from?: number) => startPlayback(src, state, pageOps, from),
    recoverBuffer: pageOps.recoverBuffer,
    activity: () => {
      state.live.visibility = 10;
    },
  };
}
