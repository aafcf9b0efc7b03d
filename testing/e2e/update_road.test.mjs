// Signed updates in the real binary (a copy of it, since an update replaces it): a release
// the update server publishes is found at start, downloaded, verified and installed; the
// application ends with 0 and the new version starts. A tampered package is refused and
// the executable stays as it was.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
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

test('a tampered package is refused: the update screen stays on its step and the executable is unchanged', async () => {
  const binary = copiedBinary();
  const before = sha(binary);
  road.svc.updates.publish({ version: '1.0.1', package: 'new version', tamper: true });

  app = await start(binary);
  await app.waitFor('return document.querySelector(".update_container_3")?.textContent === "Установка обновления..."', 20000);
  const steps = await app.script('return [...document.querySelectorAll(".update_step")].map((e) => e.textContent)');
  assert.deepEqual(steps, ['checkНайдено обновление', 'checkЗагрузка обновления', 'checkОбновление загружено']);
  await sleep(1000);
  assert.equal(await app.exitCode(100), undefined, 'the application keeps running');
  assert.equal(sha(binary), before);
});
