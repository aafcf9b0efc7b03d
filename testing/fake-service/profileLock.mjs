// The local build of the client has its hosts fixed at build time, so only one fake
// service on the local profile's ports can serve it at a time on a machine. A process
// that uses those ports (a whole-application test file, the demo) first holds the
// profile's lock: a listener on the port just below the API host's. The kernel lets only
// one process bind it and frees it when that process ends, however it ends, so a crashed
// run never leaves the lock taken.
import { createServer } from 'node:net';

let held;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function bind(port) {
  return new Promise((resolve, reject) => {
    const server = createServer((socket) => socket.destroy());
    server.once('error', reject);
    server.listen({ port, host: '127.0.0.1', exclusive: true }, () => resolve(server));
  });
}

/**
 * Waits until this process holds the lock on `port` (at most timeoutMs) and keeps it until
 * the process ends. Calling it again in the same process answers at once.
 */
export function holdProfileLock(port, { timeoutMs = 30 * 60_000, log = console.log } = {}) {
  held ??= (async () => {
    const end = Date.now() + timeoutMs;
    let told = false;
    for (;;) {
      try {
        const server = await bind(port);
        // The lock never keeps the process running.
        server.unref();
        return server;
      } catch (e) {
        if (e.code !== 'EADDRINUSE') throw e;
        if (Date.now() > end) throw new Error(`port ${port} stayed taken: another run holds the local profile's ports`);
        if (!told) log(`waiting for the local profile's ports (port ${port} is held by another run or the demo)`);
        told = true;
        await sleep(250 + Math.random() * 250);
      }
    }
  })();
  held.catch(() => (held = undefined));
  return held.then(() => undefined);
}
