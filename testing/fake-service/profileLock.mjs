// The local build of the client has its hosts fixed at build time, so only one fake
// service on the local profile's ports can serve it at a time on a machine. A process
// that uses those ports (a whole-application test file, the demo) first holds the
// profile's lock: an flock on a file in /tmp held through this process's own open file,
// so a run that ends however it ends (a crash, a kill) never leaves the lock taken.
// Waiters sleep in the kernel and take the lock as soon as it is free, so a run that
// starts its holders one after another cannot starve them.
import { spawn } from 'node:child_process';
import { closeSync, openSync } from 'node:fs';
import { createServer } from 'node:net';

let held;

// The file is opened here, not by flock(1): flock opens with O_CREAT, which a kernel that
// protects regular files in sticky folders (fs.protected_regular, on by default in Debian)
// refuses on a file of another user in /tmp, so a run after another user's demo could
// never take the lock. Reading is enough for an flock.
function openLockFile(file) {
  try {
    return openSync(file, 'r');
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }
  try {
    return openSync(file, 'wx', 0o644);
  } catch (e) {
    if (e.code !== 'EEXIST') throw e;
    return openSync(file, 'r');
  }
}

const flockOn = (fd, args) =>
  new Promise((resolve, reject) => {
    const child = spawn('flock', [...args, '3'], { stdio: ['ignore', 'ignore', 'inherit', fd] });
    child.once('error', reject);
    child.once('exit', (code) => resolve(code));
  });

/**
 * Waits until this process holds the lock on `file` (at most timeoutMs) and keeps it
 * until the process ends. Calling it again in the same process answers at once.
 */
export function holdProfileLock(file, { timeoutMs = 30 * 60_000, log = console.log } = {}) {
  held ??= (async () => {
    // The lock belongs to this process's open file, which the kernel closes when the
    // process ends however it ends; flock(1) only takes it and goes.
    const fd = openLockFile(file);
    try {
      if ((await flockOn(fd, ['--nonblock'])) === 0) return;
      log(`waiting for the local profile's ports (${file} is held by another run or the demo)`);
      const code = await flockOn(fd, ['--timeout', String(Math.ceil(timeoutMs / 1000))]);
      if (code !== 0) throw new Error(`${file} stayed taken (flock ended with ${code}): another run holds the local profile's ports`);
    } catch (e) {
      closeSync(fd);
      throw e;
    }
  })();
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
