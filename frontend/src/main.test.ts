import { afterEach, describe, expect, it, vi } from 'vitest';

const mounted = vi.fn();

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.resetModules();
  mounted.mockClear();
});

async function loadEntry(frame: (cb: FrameRequestCallback) => number) {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', frame);
  vi.doMock('./app/mount', () => {
    mounted();
    return {};
  });
  await import('./main');
}

describe('entry', () => {
  it('mounts the application once, on the first frame', async () => {
    let drawFrame: FrameRequestCallback = () => {};
    await loadEntry((cb) => ((drawFrame = cb), 1));
    await vi.advanceTimersByTimeAsync(0);
    expect(mounted).not.toHaveBeenCalled();
    drawFrame(0);
    await vi.dynamicImportSettled();
    expect(mounted).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(mounted).toHaveBeenCalledTimes(1);
  });

  it('mounts it all the same in a page that draws no frames', async () => {
    await loadEntry(() => 1);
    await vi.advanceTimersByTimeAsync(99);
    expect(mounted).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await vi.dynamicImportSettled();
    expect(mounted).toHaveBeenCalledTimes(1);
  });
});
