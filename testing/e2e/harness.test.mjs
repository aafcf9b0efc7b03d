// The harness itself: a stopped session leaves nothing behind, stopping twice is one
// stop, and a start that fails cleans up as well.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';

// The harness's folders go under a temporary folder of this file's own.
const own = mkdtempSync(join(tmpdir(), 'morvale-harness-test-'));
const outer = process.env.TMPDIR;
before(() => (process.env.TMPDIR = own));
after(() => {
  if (outer === undefined) delete process.env.TMPDIR;
  else process.env.TMPDIR = outer;
  rmSync(own, { recursive: true, force: true });
});

const within = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, fail) => setTimeout(() => fail(new Error(`${what} took over ${ms} ms`)), ms))]);

test('a stopped session removes its run folder and home; a second stop is the first', async () => {
  const app = await startApp();
  assert.ok(existsSync(app.work) && existsSync(app.home.dir));
  await within(app.quit(), 20000, 'the first stop');
  await within(app.quit(), 1000, 'the second stop');
  assert.equal(app.driver.exitCode ?? app.driver.signalCode !== null, true);
  assert.deepEqual(readdirSync(own), []);
});

test('an application that ends at once fails the start in time, leaving no driver and no folder', async () => {
  await assert.rejects(within(startApp({ binary: '/bin/false' }), 20000, 'the failed start'), /ended before its session began/);
  assert.deepEqual(readdirSync(own), []);
});
