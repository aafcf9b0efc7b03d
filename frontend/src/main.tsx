import './core/styles/global.css';

// The application's script is fetched, parsed and run once the page has sent its first
// frame (the bare background) to the compositor, whose cold start then overlaps that work
// rather than following it. A hidden page draws no frames, hence the timer.
let started = false;
const mount = () => {
  if (started) return;
  started = true;
  void import('./app/mount');
};
requestAnimationFrame(mount);
setTimeout(mount, 100);
