import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createConnection, createServer } from 'node:net';
import { test } from 'node:test';

import { holdProfileLock } from './profileLock.mjs';

const freePort = () =>
  new Promise((ok) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });

const lockUrl = new URL('./profileLock.mjs', import.meta.url).href;

test('one process holds the lock; the next gets it once the holder ends, however it ends', async () => {
  const port = await freePort();
  const holder = spawn(
    process.execPath,
    ['--input-type=module', '-e', `import { holdProfileLock } from '${lockUrl}'; await holdProfileLock(${port}); console.log('held'); setInterval(() => {}, 1000);`],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  await once(holder.stdout, 'data');

  const waits = [];
  let got = false;
  const mine = holdProfileLock(port, { log: (m) => waits.push(m) }).then(() => (got = true));
  await new Promise((r) => setTimeout(r, 1200));
  assert.equal(got, false);
  assert.match(waits.join('\n'), new RegExp(`port ${port} is held by another run`));
  assert.equal(waits.length, 1, 'told once');

  holder.kill('SIGKILL');
  await mine;
  // The same process asking again answers at once; the lock refuses connections.
  await holdProfileLock(port);
  const socket = createConnection(port, '127.0.0.1');
  await once(socket, 'close');
});
