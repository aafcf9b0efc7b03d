// Once the page has loaded and its start-up has settled, the shell gives the heap that
// start-up freed back to the system and has its web-process module do the same, once.
// The test builds note each step in MORVALE_TEST_TRIM_LOG.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { freshHome, startApp } from './harness.mjs';
import { find, signIn, sleep, startRoad, until } from './service.mjs';

// How long after the page's load the shell waits (heap_trim.h).
const SETTLE_MS = 3000;

let road;
let app;
let home;
let log;
before(async () => {
  road = await startRoad({ media: false });
  home = freshHome();
  log = join(home.dir, 'trim.log');
  app = await startApp({ env: { ...home.env, MORVALE_TEST_TRIM_LOG: log } });
});
after(async () => {
  await app?.quit();
  home?.cleanup();
  await road?.close();
});

const lines = () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').filter(Boolean) : []);

test('the shell and the web process trim their heaps once, after the page has settled', async () => {
  await until(() => lines().length >= 2, 'the shell and the web process trimmed', 20000);
  const [shell, web] = lines();
  const [what, ms] = shell.split(' ');
  assert.equal(what, 'shell');
  assert.ok(Number(ms) >= SETTLE_MS, `not before the page has settled: ${ms} ms after its load`);
  assert.equal(web, 'web 1', 'the web-process module trimmed and answered');
  await sleep(SETTLE_MS + 1000);
  assert.equal(lines().length, 2, `once: ${lines().join(', ')}`);

  // The page, its byte hand-over and its calls go on as before.
  const dir = (await app.invoke('get_appdata_dir')).ok;
  mkdirSync(join(dir, 'frags'), { recursive: true });
  writeFileSync(join(dir, 'frags', 'piece.ts'), Buffer.from([1, 2, 3]));
  const read = await app.run(
    `const b = await window.__MORVALE_SHELL__.invoke('read_local_file', { path: arguments[0] });
     return [b.constructor.name, Array.from(b)];`,
    join(dir, 'frags', 'piece.ts'),
  );
  assert.deepEqual(read, ['Uint8Array', [1, 2, 3]]);
  await signIn(app);
  await find(app, '.index-block-content .index-block-content-element', 20000);
});
