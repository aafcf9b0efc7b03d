// The web view builds its first media pipeline slowly (the MediaSource, the decoders and
// the sinks), which made the first episode after a launch open several times slower than
// the later ones. Once the window is idle after start-up, a tiny muted clip goes through
// the same path as an episode, so that cost is paid before anyone waits for it.

/** A 0.5 s, 64x64 fragmented MP4 (H.264 and AAC) served with the front end. */
export const WARM_CLIP = 'warm.mp4';
export const WARM_TYPE = 'video/mp4; codecs="avc1.42C00A, mp4a.40.2"';
// A clip that never plays (no decoder, a stuck pipeline) is let go after this long.
const GIVE_UP_MS = 5000;

/** Plays the clip once through a MediaSource, then releases everything; never fails. */
export function warmMediaPipeline(clip = WARM_CLIP): Promise<void> {
  if (typeof MediaSource === 'undefined' || !MediaSource.isTypeSupported(WARM_TYPE)) return Promise.resolve();
  return new Promise((resolve) => {
    const video = document.createElement('video');
    video.muted = true;
    const source = new MediaSource();
    const url = URL.createObjectURL(source);
    let ended = false;
    const finish = () => {
      if (ended) return;
      ended = true;
      clearTimeout(timer);
      video.pause();
      video.removeAttribute('src');
      video.load();
      URL.revokeObjectURL(url);
      resolve();
    };
    const timer = setTimeout(finish, GIVE_UP_MS);
    video.addEventListener('timeupdate', () => video.currentTime > 0 && finish());
    video.addEventListener('error', finish);
    source.addEventListener(
      'sourceopen',
      () => {
        fetch(clip)
          .then((r) => r.arrayBuffer())
          .then((bytes) => {
            const buffer = source.addSourceBuffer(WARM_TYPE);
            buffer.addEventListener('updateend', () => {
              if (source.readyState === 'open') source.endOfStream();
              video.play().catch(finish);
            }, { once: true });
            buffer.appendBuffer(bytes);
          })
          .catch(finish);
      },
      { once: true },
    );
    video.src = url;
  });
}

/** Runs the warm-up once the page has nothing else to do. */
export function warmMediaWhenIdle(): void {
  const run = () => void warmMediaPipeline();
  if ('requestIdleCallback' in window) window.requestIdleCallback(run, { timeout: 3000 });
  else setTimeout(run, 1000);
}
