// Signed updates in the real binary (a copy of it, since an update replaces it): a release
// the update server publishes is found at start, downloaded, verified and installed; the
// application ends with 0 and the new version starts. A tampered package is refused, the
// pages come back and the executable stays as it was; without a key, or where the
// executable cannot be replaced, no update is offered at all.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';

import { appBinary, startApp } from './harness.mjs';
import { sleep, startRoad, until } from './service.mjs';

const sha = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

let road;
let app;
let dir;
before(async () => {
  road = await startRoad({ media: false });
});
afterEach(async () => {
  await app?.quit();
  app?.home?.cleanup();
  app = undefined;
  road.svc.updates.clear();
  road.svc.log.clear();
  if (dir) rmSync(dir, { recursive: true, force: true });
});
after(() => road?.close());

function copiedBinary() {
  dir = mkdtempSync(join(tmpdir(), 'morvale-update-'));
  const binary = join(dir, 'morvale');
  copyFileSync(appBinary, binary);
  return binary;
}

const start = (binary, ready = true) =>
  startApp({ binary, ready, env: { MORVALE_TEST_UPDATE_PUBKEY: road.svc.updates.publicKey } });

test('a signed update replaces the executable, ends the application with 0 and starts the new version', async () => {
  const binary = copiedBinary();
  const mode = statSync(binary).mode;
  const marker = join(dir, 'new-version-started');
  const pkg = `#!/bin/sh\necho started > '${marker}'\n`;
  road.svc.updates.publish({ version: '1.0.1', notes: 'Исправления', package: pkg });

  app = await start(binary, false);
  assert.equal(await app.exitCode(30000), 0);
  assert.equal(readFileSync(binary, 'utf8'), pkg);
  assert.equal(statSync(binary).mode, mode);
  await until(() => existsSync(marker), 'the new version to start', 10000);
  const asked = road.svc.log.find({ host: 'update' }).map((e) => e.path);
  assert.ok(asked.some((p) => p.endsWith('/manifest.json')) && asked.some((p) => p.endsWith('/packages/1.0.1/morvale')), `${asked}`);
});

// The wrapped content: the sign-in screen, which a fresh data folder starts on.
const pagesShown = 'return document.querySelector(".auth-input") !== null && !document.querySelector(".update_container_2")';
const manifestAsks = () => road.svc.log.find({ host: 'update' }).filter((e) => e.path.endsWith('/manifest.json')).length;
const stderrOf = (a) => (existsSync(`${a.stdoutFile}.err`) ? readFileSync(`${a.stdoutFile}.err`, 'utf8') : '');

test('a tampered package is refused: the error line shows, the pages come back and the executable is unchanged', async () => {
  const binary = copiedBinary();
  const before = sha(binary);
  road.svc.updates.publish({ version: '1.0.1', package: 'new version', tamper: true });

  app = await start(binary);
  await app.waitFor('return document.querySelector(".update_error")?.textContent === "Не удалось установить обновление"', 20000);
  await app.waitFor(pagesShown, 6000);
  assert.equal(await app.exitCode(100), undefined, 'the application keeps running');
  assert.equal(sha(binary), before);
  // Reloading the page asks again, and the refused version is not offered again.
  await app.script('location.reload()');
  await app.waitFor(pagesShown, 10000);
  await until(() => manifestAsks() === 2, 'the second check', 10000);
  await sleep(500);
  assert.equal(await app.script('return document.querySelector(".update_container_2") === null'), true);
  assert.match(stderrOf(app), /updater: 1\.0\.1 failed earlier in this run/);
});

// Sampled while the check runs: the update screen must never show.
async function neverUpdates(a, ms = 2000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    assert.equal(await a.script('return document.querySelector(".update_container_2") === null'), true);
    await sleep(100);
  }
}

test('without an update key a published release is never offered: the pages stay', async () => {
  const binary = copiedBinary();
  const before = sha(binary);
  road.svc.updates.publish({ version: '1.0.1', package: 'new version' });

  app = await startApp({ binary });  // the local profile ships no key
  await app.waitFor(pagesShown, 10000);
  await neverUpdates(app);
  assert.equal(manifestAsks(), 0);
  assert.match(stderrOf(app), /^updater: no update public key is configured; no update is offered$/m);
  assert.equal(sha(binary), before);
});

test('an executable whose folder cannot be written is never offered an update: the pages stay', async () => {
  dir = mkdtempSync(join(tmpdir(), 'morvale-update-'));
  const installed = join(dir, 'system');
  mkdirSync(installed);
  const binary = join(installed, 'morvale');
  copyFileSync(appBinary, binary);
  chmodSync(installed, 0o555);
  // Root writes anywhere; without its power to override file modes it is held to them.
  const launcher = join(dir, 'launch');
  const asRoot = process.getuid() === 0 ? 'setpriv --bounding-set=-dac_override,-dac_read_search ' : '';
  writeFileSync(launcher, `#!/bin/sh\nexec ${asRoot}'${binary}' "$@"\n`, { mode: 0o755 });
  const before = sha(binary);
  road.svc.updates.publish({ version: '1.0.1', package: 'new version' });

  try {
    app = await start(launcher);
    await app.waitFor(pagesShown, 10000);
    await neverUpdates(app);
    assert.equal(manifestAsks(), 0);
    assert.match(stderrOf(app), /^updater: an update could not be installed here \(.*Permission denied.*\); no update is offered$/m);
    assert.equal(sha(binary), before);
  } finally {
    chmodSync(installed, 0o755);
  }
});
