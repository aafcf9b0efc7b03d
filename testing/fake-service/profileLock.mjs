// The local build of the client has its hosts fixed at build time, so only one fake
// service on the local profile's ports can serve it at a time on a machine. A process
// that uses those ports (a whole-application test file, the demo) first holds the
// profile's lock: an flock(1) on a file in /tmp, kept by a child that lives as long as
// this process's end of its input pipe, so a run that ends however it ends (a crash, a
// kill) never leaves the lock taken. Waiters sleep in the kernel and take the lock as
// soon as it is free, so a run that starts its holders one after another cannot
// starve them.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

let held;
let holder;

/**
 * Waits until this process holds the lock on `file` (at most timeoutMs) and keeps it
 * until the process ends. Calling it again in the same process answers at once.
 */
export function holdProfileLock(file, { timeoutMs = 30 * 60_000, log = console.log } = {}) {
  held ??= new Promise((resolve, reject) => {
    const seconds = String(Math.ceil(timeoutMs / 1000));
    const child = spawn('flock', ['--nonblock', file, 'true'], { stdio: 'ignore' });
    child.once('exit', (code) => {
      if (code !== 0) log(`waiting for the local profile's ports (${file} is held by another run or the demo)`);
      holder = spawn('flock', ['--timeout', seconds, file, 'sh', '-c', 'echo held; exec cat > /dev/null'], {
        stdio: ['pipe', 'pipe', 'inherit'],
      });
      holder.once('error', reject);
      holder.stdout.once('data', () => {
        // The holder never keeps this process running.
        holder.unref();
        holder.stdin.unref?.();
        holder.stdout.unref?.();
        holder.stdout.destroy();
        resolve();
      });
      holder.once('exit', (c) => reject(new Error(`${file} stayed taken (flock ended with ${c}): another run holds the local profile's ports`)));
    });
  });
  held.catch(() => (held = undefined));
  return held;
}

let port;

/** Listens on `port` for the rest of the process, waiting while another process has it. */
export function holdPort(number, { timeoutMs = 30 * 60_000 } = {}) {
  port ??= (async () => {
    for (const end = Date.now() + timeoutMs; ; await new Promise((r) => setTimeout(r, 250))) {
      try {
        const server = await new Promise((resolve, reject) => {
          const s = createServer((socket) => socket.destroy());
          s.once('error', reject);
          s.listen({ port: number, host: '127.0.0.1', exclusive: true }, () => resolve(s));
        });
        return server.unref();
      } catch (e) {
        if (e.code !== 'EADDRINUSE' || Date.now() > end) throw e;
      }
    }
  })();
  port.catch(() => (port = undefined));
  return port.then(() => undefined);
}
