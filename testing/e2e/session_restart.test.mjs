// The sign-in in the real binary: it survives a restart with the same data folder, and
// after signing out a restart shows the sign-in screen. The tokens live only in the web
// view's own storage; no other file of the data folder ever holds one.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { after, before, test } from 'node:test';

import { freshHome, startApp } from './harness.mjs';
import { find, signIn, startRoad, until } from './service.mjs';

let road;
let home;
let app;
before(async () => {
  road = await startRoad({ media: false });
  home = freshHome();
});
after(async () => {
  await app?.quit();
  home?.cleanup();
  await road?.close();
});

const WEB_VIEW_STORAGE = 'webview';

// Every file of the data folder outside the web view's own storage, with its bytes.
function plainFiles(dir, top = dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return relative(top, path) === WEB_VIEW_STORAGE ? [] : plainFiles(path, top);
    return e.isFile() ? [{ name: relative(top, path), bytes: readFileSync(path) }] : [];
  });
}

function assertNoToken(dataDir, tokens) {
  const files = plainFiles(dataDir);
  assert.ok(files.some((f) => f.name === join('cache', 'local-storage.json')), files.map((f) => f.name).join(', '));
  for (const f of files) for (const t of tokens) assert.equal(f.bytes.includes(t), false, `${f.name} holds a token`);
}

const restart = async () => {
  await app.quit();
  app = await startApp({ env: home.env });
};
const signedIn = () => app.script('return !!document.querySelector(".navigation") && !document.querySelector(".auth_container")');
const storedTokens = () =>
  app.script(`return ['access', 'refresh'].map((n) => (localStorage.getItem(n + 'auth_token') ?? '').replace(/:\\d+$/, ''))`);

test('signed in after a restart; signed out after signing out and restarting; no token in the plain files', async () => {
  app = await startApp({ env: home.env });
  await signIn(app);
  const tokens = await storedTokens();
  assert.ok(tokens.every((t) => t.length > 8), `${tokens}`);
  const dataDir = (await app.invoke('get_appdata_dir')).ok;
  await until(() => plainFiles(dataDir).some((f) => f.name === join('cache', 'userinfo.json')), 'userinfo.json written');
  assertNoToken(dataDir, tokens);

  await restart();
  await app.waitFor('return !!document.querySelector(".nav-user-name")', 20000);
  await until(signedIn, 'signed in after the restart');
  assert.deepEqual(await storedTokens(), tokens);
  // The stored access token is the one the service sees.
  await until(() => road.svc.log.find({ path: '/users/me' }).some((e) => e.headers.authorization === `Bearer ${tokens[0]}`), 'users/me with the token');

  await app.script('document.querySelector(".nav-user-logout").click()');
  await find(app, '.auth_container');
  await restart();
  await find(app, '.auth_container', 20000);
  assert.equal(await signedIn(), false);
  assert.deepEqual(await storedTokens(), ['', '']);
  assertNoToken(dataDir, tokens);
});
