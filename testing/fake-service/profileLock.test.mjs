import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, chownSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { holdProfileLock } from './profileLock.mjs';

const dir = mkdtempSync(join(tmpdir(), 'morvale-lock-test-'));
after(() => rmSync(dir, { recursive: true, force: true }));
const lockUrl = new URL('./profileLock.mjs', import.meta.url).href;

test('one process holds the lock; the next gets it once the holder ends, however it ends', async () => {
  const file = join(dir, 'profile.lock');
  const holder = spawn(
    process.execPath,
    ['--input-type=module', '-e', `import { holdProfileLock } from '${lockUrl}'; await holdProfileLock(${JSON.stringify(file)}); console.log('held'); setInterval(() => {}, 1000);`],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  await once(holder.stdout, 'data');

  const told = [];
  let got = false;
  const mine = holdProfileLock(file, { log: (m) => told.push(m) }).then(() => (got = true));
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(got, false);
  assert.deepEqual(told, [`waiting for the local profile's ports (${file} is held by another run or the demo)`]);

  holder.kill('SIGKILL');
  await mine;
  // The same process asking again answers at once.
  await holdProfileLock(file);
});

test('a holder that ends by itself gives the lock up, and the lock never keeps a process alive', async () => {
  const file = join(dir, 'second.lock');
  const script = `import { holdProfileLock } from '${lockUrl}'; await holdProfileLock(${JSON.stringify(file)}); console.log('held');`;
  for (let i = 0; i < 2; i++) {
    const run = spawn(process.execPath, ['--input-type=module', '-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    run.stdout.on('data', (d) => (out += d));
    const [code] = await once(run, 'exit');
    assert.equal(code, 0);
    assert.equal(out, 'held\n');
  }
});

// Where the kernel protects regular files in sticky folders (Debian's default), opening
// another user's file there with O_CREAT is refused even to root: the lock file that a
// demo run by another user left in /tmp must still be taken.
test('a lock file of another user in a sticky shared folder is taken', { skip: process.getuid?.() !== 0 && 'needs root to give the file away' }, async () => {
  const shared = join(dir, 'shared');
  mkdirSync(shared);
  chmodSync(shared, 0o1777);
  const file = join(shared, 'profile.lock');
  writeFileSync(file, '', { mode: 0o644 });
  chownSync(file, 65534, 65534);
  const script = `import { holdProfileLock } from '${lockUrl}'; await holdProfileLock(${JSON.stringify(file)}); console.log('held');`;
  const run = spawn(process.execPath, ['--input-type=module', '-e', script], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  run.stdout.on('data', (d) => (out += d));
  run.stderr.on('data', (d) => (out += d));
  const [code] = await once(run, 'exit');
  assert.equal(out, 'held\n');
  assert.equal(code, 0);
});
