// The playback engine over a stand-in of the media library: what its errors do to the
// page, the controls' fade, and emptying a full buffer.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('hls.js', async (original) => {
  const real = await original<typeof import('hls.js')>();
  class FakeHls {
    static instances: FakeHls[] = [];
    static isSupported = () => true;
    static DefaultConfig = real.default.DefaultConfig;
    handlers = new Map<string, (event: string, data: unknown) => void>();
    media: HTMLMediaElement | null = null;
    config: Record<string, unknown>;
    bufferController: { mediaSource?: unknown } = {};
    destroy = vi.fn(() => {
      this.media = null;
    });
    recoverMediaError = vi.fn();
    stopLoad = vi.fn();
    startLoad = vi.fn();
    loadSource = vi.fn();
    attachMedia = vi.fn((m: HTMLMediaElement) => {
      this.media = m;
    });
    detachMedia = vi.fn(() => {
      this.media = null;
    });
    constructor(config: Record<string, unknown>) {
      this.config = { ...config };
      FakeHls.instances.push(this);
    }
    on(event: string, handler: (event: string, data: unknown) => void) {
      this.handlers.set(event, handler);
    }
    emit(event: string, data: unknown) {
      this.handlers.get(event)?.(event, data);
    }
  }
  return { ...real, default: FakeHls };
});

import Hls, { ErrorDetails, ErrorTypes, Events } from 'hls.js';

import { clearWebStorage, quietShell } from '../test/shell';
import { readPieceList } from './localLoader';
import {
  FADE_PERIOD_MS,
  MEDIA_ERROR_MESSAGE,
  NETWORK_ERROR_MESSAGE,
  newPlaybackState,
  readyElement,
  recoverBuffer,
  releasePlayback,
  startPlayback,
} from './engine';

interface Fake {
  media: HTMLMediaElement | null;
  bufferController: { mediaSource?: unknown };
  destroy: ReturnType<typeof vi.fn>;
  recoverMediaError: ReturnType<typeof vi.fn>;
  stopLoad: ReturnType<typeof vi.fn>;
  startLoad: ReturnType<typeof vi.fn>;
  emit(event: string, data: unknown): void;
}
const instances = () => (Hls as unknown as { instances: Fake[] }).instances;

function page() {
  const messages: string[] = [];
  const state = newPlaybackState(
    () => {},
    (action) => {
      const a = action as { type: string; payload: unknown };
      if (a.type.endsWith('setPlayerMessage')) messages.push(String(a.payload));
      return action;
    },
  );
  const video = document.createElement('video');
  video.play = vi.fn(() => Promise.resolve());
  video.pause = vi.fn();
  state.video = video;
  const ops = { setVolume: vi.fn(), recoverBuffer: vi.fn() };
  return { state, ops, messages };
}

beforeEach(() => {
  clearWebStorage();
  instances().length = 0;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const fatal = (type: string) => ({ fatal: true, type, details: 'x' });

describe('the media library\'s errors', () => {
  const cases: {
    name: string;
    data: object;
    message?: string;
    recovered?: number;
    destroyed?: boolean;
    networkFailure?: boolean;
    bufferRecovery?: boolean;
    /** What the page answers when told of the network failure: a copy on disk plays. */
    replaced?: boolean;
  }[] = [
    { name: 'a fatal network error', data: fatal(ErrorTypes.NETWORK_ERROR), message: NETWORK_ERROR_MESSAGE, networkFailure: true },
    { name: 'a fatal network error that a copy on disk takes over', data: fatal(ErrorTypes.NETWORK_ERROR), networkFailure: true, replaced: true },
    { name: 'a fatal media error', data: fatal(ErrorTypes.MEDIA_ERROR), message: MEDIA_ERROR_MESSAGE, recovered: 1 },
    { name: 'a fatal error of another kind', data: fatal(ErrorTypes.MUX_ERROR), destroyed: true },
    {
      name: 'a full buffer',
      data: { fatal: false, type: ErrorTypes.MEDIA_ERROR, details: ErrorDetails.BUFFER_FULL_ERROR },
      bufferRecovery: true,
    },
    { name: 'another error the library gets over', data: { fatal: false, type: ErrorTypes.NETWORK_ERROR, details: ErrorDetails.FRAG_LOAD_ERROR } },
  ];
  for (const c of cases)
    it(c.name, () => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      vi.spyOn(console, 'log').mockImplementation(() => {});
      vi.spyOn(console, 'warn').mockImplementation(() => {});
      const { state, ops, messages } = page();
      const onNetworkFailure = vi.fn(() => !!c.replaced);
      state.onNetworkFailure = onNetworkFailure;
      startPlayback('https://media/one.m3u8', state, ops);
      const hls = instances()[0];
      messages.length = 0;
      hls.emit(Events.ERROR, c.data);
      expect(messages).toEqual(c.message ? [c.message] : []);
      expect(hls.recoverMediaError).toHaveBeenCalledTimes(c.recovered ?? 0);
      expect(hls.destroy).toHaveBeenCalledTimes(c.destroyed ? 1 : 0);
      expect(state.hls === null).toBe(!!c.destroyed);
      expect(onNetworkFailure).toHaveBeenCalledTimes(c.networkFailure ? 1 : 0);
      expect(ops.recoverBuffer).toHaveBeenCalledTimes(c.bufferRecovery ? 1 : 0);
      // The next source plays on a fresh instance after one was destroyed, else on the same.
      startPlayback('https://media/two.m3u8', state, ops);
      expect(instances().length).toBe(c.destroyed ? 2 : 1);
      expect(state.hls).toBe(instances().at(-1));
      releasePlayback(state);
    });

  it('a network failure after the page has closed changes nothing more', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const { state, ops } = page();
    const onNetworkFailure = vi.fn(() => true);
    state.onNetworkFailure = onNetworkFailure;
    startPlayback('https://media/one.m3u8', state, ops);
    const hls = instances()[0];
    releasePlayback(state);
    hls.emit(Events.ERROR, fatal(ErrorTypes.NETWORK_ERROR));
    expect(onNetworkFailure).not.toHaveBeenCalled();
  });
});

describe('the controls\' fade', () => {
  it('holds while paused, lasts 2.25 s after play, is gone at 2.5 s, and comes back on pause', async () => {
    vi.useFakeTimers();
    const { state, ops } = page();
    startPlayback('https://media/one.m3u8', state, ops);
    await vi.advanceTimersByTimeAsync(0);
    state.live.paused = true;
    await vi.advanceTimersByTimeAsync(1000);
    expect(state.live.visibility).toBe(10);
    state.live.paused = false;
    await vi.advanceTimersByTimeAsync(2240);
    expect(state.live.visibility).toBeGreaterThan(1);
    await vi.advanceTimersByTimeAsync(2500 - 2240 + FADE_PERIOD_MS);
    expect(state.live.visibility).toBeLessThanOrEqual(0);
    state.live.paused = true;
    await vi.advanceTimersByTimeAsync(FADE_PERIOD_MS);
    expect(state.live.visibility).toBe(10);
    releasePlayback(state);
  });
});

/** A source buffer that, like a browser's, refuses a removal while the one before runs. */
class StrictBuffer extends EventTarget {
  updating = false;
  ranges: [number, number][];
  removed: [number, number][] = [];
  constructor(ranges: [number, number][]) {
    super();
    this.ranges = ranges;
  }
  get buffered() {
    const r = this.ranges;
    return { length: r.length, start: (i: number) => r[i][0], end: (i: number) => r[i][1] };
  }
  abort() {}
  remove(start: number, end: number) {
    if (this.updating) throw new DOMException('the buffer is still updating', 'InvalidStateError');
    this.updating = true;
    setTimeout(() => {
      this.removed.push([start, end]);
      this.ranges = this.ranges.filter(([s, e]) => s < start || e > end);
      this.updating = false;
      this.dispatchEvent(new Event('updateend'));
    }, 5);
  }
}

describe('buffer recovery', () => {
  it('removes every buffered range one after the other, then loads and plays again', async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const { state, ops } = page();
    startPlayback('https://media/one.m3u8', state, ops);
    const hls = instances()[0];
    const buffer = new StrictBuffer([[0, 10], [20, 30], [40, 50]]);
    hls.bufferController.mediaSource = { sourceBuffers: [buffer] };
    recoverBuffer(state);
    expect(hls.stopLoad).toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(500);
    // Loading starts again only once the buffer is empty.
    expect(hls.startLoad).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(buffer.removed).toEqual([[40, 50], [20, 30], [0, 10]]);
    expect(buffer.ranges).toEqual([]);
    expect(error).not.toHaveBeenCalledWith('Error clearing buffer: ', expect.anything());
    expect(log).toHaveBeenCalledWith('Buffer successfully cleared');
    expect(hls.startLoad).toHaveBeenCalledTimes(1);
    expect(state.video?.play).toHaveBeenCalled();
    releasePlayback(state);
  });

  it('loads nothing more when the page closes while the buffer empties', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const { state, ops } = page();
    startPlayback('https://media/one.m3u8', state, ops);
    const hls = instances()[0];
    hls.bufferController.mediaSource = { sourceBuffers: [new StrictBuffer([[0, 10], [20, 30]])] };
    recoverBuffer(state);
    await vi.advanceTimersByTimeAsync(502);
    releasePlayback(state);
    await vi.advanceTimersByTimeAsync(100);
    expect(hls.startLoad).not.toHaveBeenCalled();
  });
});

describe('the piece records of a start', () => {
  it('a start takes the records read for it while its source was asked for; a later start reads them again', async () => {
    const shim = quietShell(['log']);
    shim.files.set('frags.json', '[]');
    const reads = () => shim.calls.filter((c) => c.cmd === 'read_json' && c.args.filename === 'frags.json').length;
    const { state, ops } = page();
    const list = readPieceList();
    state.nextPieces = list;
    startPlayback('https://media.example/a/720/index.m3u8', state, ops);
    expect(state.nextPieces).toBeNull();
    await list.read;
    expect(reads()).toBe(1);
    // Another quality: the records are read for it, so pieces downloaded meanwhile are found.
    startPlayback('https://media.example/a/480/index.m3u8', state, ops);
    await new Promise((r) => setTimeout(r, 0));
    expect(reads()).toBe(2);
  });
});

describe('readying the element', () => {
  it('loads an element that never loaded, once, and leaves one with a source alone', () => {
    const { state } = page();
    const load = vi.spyOn(state.video!, 'load').mockImplementation(() => {});
    readyElement(state);
    readyElement(state);
    expect(load).toHaveBeenCalledTimes(1);
    const other = page();
    other.state.video!.setAttribute('src', 'https://media.example/b.mp4');
    const otherLoad = vi.spyOn(other.state.video!, 'load').mockImplementation(() => {});
    readyElement(other.state);
    expect(otherLoad).not.toHaveBeenCalled();
    expect(load).toHaveBeenCalledTimes(1);
  });
});
