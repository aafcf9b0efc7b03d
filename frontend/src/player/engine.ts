// Starts one source in the player page's video element: HLS through hls.js with the
// disk-first loader, MP4 directly. Copies the element's state into the page and runs
// the timer that fades the controls.
import Hls, { ErrorDetails, ErrorTypes, Events, type ErrorData, type HlsConfig } from 'hls.js';

import { setPlayerMessage } from '../core/commonSlice';
import { getVolume } from '../core/persistence/preferences';
import { LocalFragmentLoader, readPieceList, sharePieceList, type PieceList } from './localLoader';
import { roundSecond } from './playerRules';

export const NOT_FOUND_MESSAGE = 'Видеоматериал не найден. Попробуйте сменить серию или озвучку.';
export const ONLY_AUTH_MESSAGE = 'Видеоматериал доступен только для зарегистрированных пользователей.';
export const NETWORK_ERROR_MESSAGE = 'Произошла ошибка сети.';
export const MEDIA_ERROR_MESSAGE = 'Произошла ошибка загрузки.';

export const FADE_PERIOD_MS = 10;
export const FADE_STEP = 0.04;
export const INITIAL_DURATION = 3599;
/** A resumed source starts at least this far before its end, so it never opens on its last frame. */
export const RESUME_END_MARGIN = 5;
const HAVE_METADATA = 1;

export const hlsConfig: Partial<HlsConfig> = {
  loader: LocalFragmentLoader,
  autoStartLoad: true,
  startLevel: 0,
  capLevelToPlayerSize: false,
  enableWorker: true,
  lowLatencyMode: true,
  progressive: true,
  startFragPrefetch: true,
  maxBufferLength: 30,
  maxMaxBufferLength: 60,
  maxBufferSize: 60_000_000,
  maxBufferHole: 0.5,
  backBufferLength: 60,
};

export interface PlaybackValues {
  time: number;
  duration: number;
  paused: boolean;
  waiting: boolean;
  bufferedEnd: number;
  visibility: number;
}

export const initialPlaybackValues: PlaybackValues = {
  time: 0,
  duration: INITIAL_DURATION,
  paused: true,
  waiting: false,
  bufferedEnd: 0,
  visibility: 10,
};

/** One per player page. `live` is what timers read; `publish` redraws the page. */
export interface PlaybackState {
  video: HTMLVideoElement | null;
  hls: Hls | null;
  live: PlaybackValues;
  publish: (values: Partial<PlaybackValues>) => void;
  dispatch: (action: unknown) => unknown;
  videoHandlersSet: boolean;
  fadeTimer: ReturnType<typeof setInterval> | null;
  /** Playback rate kept across sources; every load would reset the element's own. */
  rate: number;
  /** A resume point waiting for the duration of the source just started. */
  resumeAt: number | null;
  /**
   * Where the source now playing started. Until playback has passed it, no earlier
   * position is reported: a source that has not yet got there would save over the point.
   */
  startedFrom: number;
  /** Whether the source started last has played; nothing is reported before it has. */
  played: boolean;
  /** The address started last. */
  address: string;
  /**
   * Where the library began loading the source into the element. WebKit keeps no sound
   * appended before the first it took, so a place before this one needs a fresh start.
   */
  loadedFrom: number;
  /** Whether the source started last stays paused until played. */
  holdPaused: boolean;
  /** Set once the page has closed: nothing starts any more. */
  closed: boolean;
  /** The media source the library last reported the element attached with. */
  attachedSource?: MediaSource;
  /**
   * Called when the library gives up on the network for the current source; answers
   * whether something else (a copy on disk) now plays instead.
   */
  onNetworkFailure?: () => boolean;
  /**
   * The piece records read for the next start, begun when its source was asked for, so
   * that the start finds them read. A start without one reads them itself.
   */
  nextPieces?: PieceList | null;
  /** The element whose media has been readied (below). */
  readied?: HTMLVideoElement | null;
}

export function newPlaybackState(publish: PlaybackState['publish'], dispatch: PlaybackState['dispatch']): PlaybackState {
  return {
    video: null,
    hls: null,
    live: { ...initialPlaybackValues },
    publish,
    dispatch,
    videoHandlersSet: false,
    fadeTimer: null,
    rate: 1,
    resumeAt: null,
    startedFrom: 0,
    played: false,
    address: '',
    loadedFrom: 0,
    holdPaused: false,
    closed: false,
  };
}

/** Whether the position is one the player has reached in the source now playing. */
export const reportable = (state: PlaybackState) =>
  state.played && state.resumeAt === null && state.live.time > 0 && state.live.time >= state.startedFrom;

/** Where the source now playing stands, or is about to start: what another source of it goes on from. */
export const currentPosition = (state: PlaybackState): number =>
  state.resumeAt ?? Math.max(state.live.time, state.startedFrom);

export interface PageOperations {
  setVolume: (percent: number) => void;
  recoverBuffer: () => void;
}

export function setValues(state: PlaybackState, values: Partial<PlaybackValues>): void {
  Object.assign(state.live, values);
  state.publish(values);
}

const say = (state: PlaybackState, text: string) => state.dispatch(setPlayerMessage(text));

export function playVideo(state: PlaybackState): void {
  const video = state.video;
  if (!video) return;
  video.play().then(
    () => setValues(state, { paused: false }),
    () => {},
  );
}

export const playOnAttach = (state: PlaybackState) => () => {
  if (state.video && !state.holdPaused) state.video.play().catch(() => {});
};

export const handleHlsError = (state: PlaybackState, ops: PageOperations) => (_event: unknown, data: ErrorData) => {
  console.error(data);
  if (data.fatal) {
    if (data.type === ErrorTypes.NETWORK_ERROR) {
      console.log('Network error');
      // No error for what then plays from disk.
      const replaced = !state.closed && state.onNetworkFailure?.() === true;
      if (!replaced) say(state, NETWORK_ERROR_MESSAGE);
    } else if (data.type === ErrorTypes.MEDIA_ERROR) {
      say(state, MEDIA_ERROR_MESSAGE);
      console.log('Media error');
      state.hls?.recoverMediaError();
    } else {
      state.hls?.destroy();
      state.hls = null;
    }
    return;
  }
  if (data.details === ErrorDetails.BUFFER_FULL_ERROR) {
    console.warn('Buffer full error encountered, attempting to recover');
    ops.recoverBuffer();
  }
};

export const syncVideoTime = (state: PlaybackState) => () => {
  const v = state.video;
  if (!v) return;
  const time = Number(v.currentTime);
  if (state.resumeAt === null && time >= state.startedFrom) state.startedFrom = 0;
  setValues(state, { time, duration: Number(v.duration), paused: v.paused });
};

function createInstance(state: PlaybackState, ops: PageOperations): Hls {
  const hls = new Hls(hlsConfig);
  const play = playOnAttach(state);
  hls.on(Events.MEDIA_ATTACHED, (_e, data) => {
    state.attachedSource = data.mediaSource;
    play();
  });
  hls.on(Events.ERROR, handleHlsError(state, ops));
  hls.on(Events.FRAG_LOADING, (_e, data) => setValues(state, { bufferedEnd: data.targetBufferTime ?? 0 }));
  // The library starts loading right after this event, from its start position.
  hls.on(Events.MANIFEST_PARSED, (_e, data) => {
    // A media playlist comes with its pieces; a multi-variant one does not yet.
    const details = data.levels.length === 1 ? data.levels[0].details : undefined;
    hls.config.startPosition = state.resumeAt === null ? -1 : libraryStart(state.resumeAt, details);
  });
  // With a multi-variant playlist the pieces are known with the first level only: a start
  // that they change starts loading again.
  hls.on(Events.LEVEL_LOADED, (_e, data) => {
    if (state.resumeAt === null) return;
    const start = libraryStart(state.resumeAt, data.details);
    if (start !== hls.config.startPosition) {
      hls.config.startPosition = start;
      hls.startLoad(start);
    }
  });
  return hls;
}

function setVideoHandlers(state: PlaybackState, video: HTMLVideoElement) {
  if (state.videoHandlersSet) return;
  state.videoHandlersSet = true;
  video.addEventListener('timeupdate', syncVideoTime(state));
  video.addEventListener('waiting', () => setValues(state, { waiting: true }));
  video.addEventListener('loadedmetadata', () => applyResume(state));
  video.addEventListener('durationchange', () => applyResume(state));
  video.addEventListener('playing', () => {
    state.played = true;
    setValues(state, { waiting: false });
    say(state, '');
  });
  // The player stays at the end; no next episode starts by itself.
  video.addEventListener('ended', () => {});
}

function startFade(state: PlaybackState) {
  if (state.fadeTimer) return;
  state.fadeTimer = setInterval(() => {
    const { paused, visibility } = state.live;
    if (paused) {
      if (visibility !== 10) setValues(state, { visibility: 10 });
    } else if (visibility > 0) {
      setValues(state, { visibility: visibility - FADE_STEP });
    }
  }, FADE_PERIOD_MS);
}

export const isMp4 = (address: string) => address.endsWith('mp4');

/** Resume point for a source of that duration: never past 5 s before its end. */
export const resumeTarget = (time: number, duration: number) =>
  Math.max(0, Math.min(roundSecond(time), Math.floor(duration - RESUME_END_MARGIN)));

/**
 * Where the library starts an HLS source resumed at the time, given its pieces once known.
 * A point inside the first piece starts at 0: the library would move the element there
 * while WebKit's pipeline takes in that piece at 0, and such a seek can stay unfinished.
 */
export function libraryStart(time: number, details?: { totalduration: number; fragments: { end: number }[] }): number {
  if (!details) return Math.max(0, roundSecond(time));
  const target = resumeTarget(time, details.totalduration);
  return target < (details.fragments[0]?.end ?? 0) ? 0 : target;
}

function applyResume(state: PlaybackState) {
  const video = state.video;
  const time = state.resumeAt;
  if (time === null || !video) return;
  const duration = video.duration;
  if (video.readyState < HAVE_METADATA || !Number.isFinite(duration) || duration <= 0) return;
  state.resumeAt = null;
  // HLS starts where the library was told to load first, and the library moves the element
  // there once that piece is in. A seek of ours while the first piece is taken in can
  // leave WebKit's media pipeline seeking for good.
  const hls = state.hls?.media === video ? state.hls : null;
  let target: number;
  if (hls) {
    target = Math.max(0, hls.config.startPosition);
    // Back to the library's own start, so a media recovery later goes on where playback stands.
    hls.config.startPosition = -1;
    state.loadedFrom = target;
  } else {
    target = resumeTarget(time, duration);
    if (Math.abs(video.currentTime - target) >= 0.5) video.currentTime = target;
  }
  state.startedFrom = target;
  setValues(state, { time: target, duration });
}

/**
 * Readies the media of an element that has never loaded. The web view sets an element's
 * media up at its first load, which can hold the page up (WebKitGTK without a session bus
 * starts a process then); done while the sources are asked for, the start does not wait.
 */
export function readyElement(state: PlaybackState): void {
  const video = state.video;
  if (state.closed || !video || state.readied === video) return;
  state.readied = video;
  if (video.hasAttribute('src') || video.networkState !== HTMLMediaElement.NETWORK_EMPTY) return;
  video.load();
}

/** Stops and detaches whatever the element plays, so nothing of it goes on or is reported. */
export function stopPlayback(state: PlaybackState): void {
  state.resumeAt = null;
  state.startedFrom = 0;
  state.played = false;
  const hls = state.hls;
  if (hls) {
    hls.stopLoad();
    if (hls.media) hls.detachMedia();
  }
  const video = state.video;
  if (video) {
    video.pause();
    if (video.hasAttribute('src')) {
      video.removeAttribute('src');
      video.load();
    }
  }
  setValues(state, { time: 0, duration: INITIAL_DURATION, paused: true, waiting: false, bufferedEnd: 0 });
}

const mediaSourceOf = (hls: Hls) =>
  (hls as unknown as { bufferController?: { mediaSource?: MediaSource | null } }).bufferController?.mediaSource ?? null;

/**
 * Attaches the element. The library sets the source's length when the source opens; a
 * first piece loaded before that (it is fetched while the element attaches) may be going
 * into the buffer by then, which makes the library fail there and never take the element:
 * nothing after that piece would load. Such an opening attaches the element afresh.
 */
function attachWatched(state: PlaybackState, hls: Hls, video: HTMLVideoElement): void {
  hls.attachMedia(video);
  const source = mediaSourceOf(hls);
  if (!source) return;
  // Added after the library's own listener, so it runs once that one has.
  source.addEventListener(
    'sourceopen',
    () => {
      if (state.closed || state.hls !== hls || hls.media !== video || mediaSourceOf(hls) !== source) return;
      if (state.attachedSource === source) return;
      console.warn('The media source opened without the library taking the element: attaching again');
      hls.detachMedia();
      attachWatched(state, hls, video);
    },
    { once: true },
  );
}

/**
 * Starts the source at the address; with `from`, at that point, clamped once the source's
 * length is known: an HLS source begins loading there, a file seeks there once its
 * metadata is in.
 */
export function startPlayback(
  address: string,
  state: PlaybackState,
  ops: PageOperations,
  from?: number,
  { paused = false }: { paused?: boolean } = {},
): void {
  if (state.closed) return;
  // Nothing to play: only the message. Whatever plays goes on (the source step has
  // stopped it already when the episode or translation changed).
  if (!address || address === 'only_auth') {
    say(state, address ? ONLY_AUTH_MESSAGE : NOT_FOUND_MESSAGE);
    return;
  }
  const video = state.video;
  if (!video) return;
  state.resumeAt = from !== undefined && Number.isFinite(from) && from > 0 ? from : null;
  state.startedFrom = state.resumeAt ?? 0;
  state.played = false;
  state.address = address;
  state.loadedFrom = 0;
  state.holdPaused = paused;
  // Nothing of the source before carries over: a wait it never got out of (a seek after
  // its end) would keep the loader up, and its time would be shown and saved until the
  // new source's first time update.
  setValues(state, { time: state.startedFrom, waiting: false, bufferedEnd: 0 });
  const pieces = state.nextPieces;
  state.nextPieces = null;
  if (Hls.isSupported()) {
    if (!state.hls) state.hls = createInstance(state, ops);
    const hls = state.hls;
    if (isMp4(address)) {
      // A stopped and detached instance cannot take the element back from the file.
      hls.stopLoad();
      if (hls.media) hls.detachMedia();
      video.src = address;
    } else {
      if (hls.media) hls.detachMedia();
      // Every request of this start looks its pieces up in one read of the records, so a
      // piece downloaded meanwhile plays from disk from the next start on.
      sharePieceList(hls.config, pieces ?? readPieceList());
      hls.loadSource(address);
      attachWatched(state, hls, video);
    }
  } else if (video.canPlayType('application/vnd.apple.mpegurl')) {
    video.src = address;
  }
  video.defaultPlaybackRate = state.rate;
  video.playbackRate = state.rate;
  ops.setVolume(getVolume());
  setVideoHandlers(state, video);
  // A pause asked for now also keeps the element's autoplay from starting it.
  if (paused) video.pause();
  else playVideo(state);
  startFade(state);
}

/**
 * Moves the element to the time. A time before where the library began loading the
 * source starts the source afresh there: WebKit would take that part's pictures but no
 * sound, and wait at that time for good.
 */
export function seekTo(state: PlaybackState, ops: PageOperations, time: number): void {
  const video = state.video;
  if (!video) return;
  const loading = state.hls?.media === video && state.resumeAt === null;
  if (loading && state.address && time < state.loadedFrom - (hlsConfig.maxBufferHole ?? 0)) {
    startPlayback(state.address, state, ops, time, { paused: video.paused });
    return;
  }
  video.currentTime = time;
  setValues(state, { time });
}

/**
 * Removes every range the buffer holds, one after the other: a removal asked for while
 * the one before still runs is refused.
 */
export async function clearSourceBuffer(buffer: SourceBuffer): Promise<void> {
  buffer.abort();
  const ranges = Array.from({ length: buffer.buffered.length }, (_, i) => [buffer.buffered.start(i), buffer.buffered.end(i)]);
  for (const [start, end] of ranges.reverse()) {
    await new Promise<void>((done, fail) => {
      // Every removal ends with this event, also one that was aborted or failed.
      buffer.addEventListener('updateend', () => done(), { once: true });
      try {
        buffer.remove(start, end);
      } catch (e) {
        fail(e);
      }
    });
  }
}

/** Empties the buffer and loads again when the library reports it full. */
export function recoverBuffer(state: PlaybackState): void {
  const hls = state.hls;
  if (!hls?.media) return;
  hls.stopLoad();
  setTimeout(async () => {
    if (state.hls !== hls || !hls.media) return;
    try {
      const buffer = mediaSourceOf(hls)?.sourceBuffers[0];
      if (buffer) {
        await clearSourceBuffer(buffer);
        console.log('Buffer successfully cleared');
      }
    } catch (e) {
      console.error('Error clearing buffer: ', e);
    }
    // The page may have closed, or the instance gone, while the buffer emptied.
    if (state.hls !== hls || !hls.media) return;
    hls.startLoad();
    playVideo(state);
  }, 500);
}

/** Releases the instance and the fade timer when the page closes. */
export function releasePlayback(state: PlaybackState): void {
  state.closed = true;
  if (state.fadeTimer) clearInterval(state.fadeTimer);
  state.fadeTimer = null;
  state.hls?.destroy();
  state.hls = null;
}
