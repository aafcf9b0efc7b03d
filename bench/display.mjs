// A display for the benchmarks that open the real window: the caller's own, or an Xvfb
// started here when DISPLAY is unset (returned, so the caller can end it).
import { spawn } from 'node:child_process';

export async function ensureDisplay() {
  if (process.env.DISPLAY) return undefined;
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x720x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((res) => xvfb.stdio[3].once('data', (d) => res(String(d).trim())));
  process.env.DISPLAY = `:${display}`;
  return xvfb;
}
