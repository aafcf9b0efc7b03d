// The sign-in in the real binary: it survives a restart with the same data folder, and
// after signing out a restart shows the sign-in screen. The tokens live only in the web
// view's local storage; no other file of the home, in UTF-8 or UTF-16, ever holds one.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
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

// A file the running application renames or removes between the listing and the read
// (a save's temporary) is passed over: its text is read under its final name.
function bytesOf(path) {
  try {
    return readFileSync(path);
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
}

// Every file of the home, the web view's folders included, with its bytes.
function allFiles(dir, top = dir) {
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch (e) {
    if (e.code === 'ENOENT') return [];
    throw e;
  }
  return entries.flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return allFiles(path, top);
    const bytes = e.isFile() ? bytesOf(path) : null;
    return bytes ? [{ path, name: relative(top, path), bytes }] : [];
  });
}

// A token as a file may hold it: UTF-8 text, or UTF-16 as the web view keeps its storage.
const encodings = (token) => [Buffer.from(token, 'utf8'), Buffer.from(token, 'utf16le')];
const holds = (bytes, tokens) => tokens.some((t) => encodings(t).some((e) => bytes.includes(e)));

// The web view's local storage (its database and journal files) is the one place tokens may be.
const inLocalStorage = (dataDir, path) => relative(join(dataDir, 'webview', 'data', 'localstorage'), path).split(sep)[0] !== '..';

/** Which files of the home hold a token; every one of them must be the web view's local storage. */
function assertTokensOnlyInLocalStorage(homeDir, dataDir, tokens) {
  const files = allFiles(homeDir);
  assert.ok(files.some((f) => f.name.endsWith(join('cache', 'local-storage.json'))), files.map((f) => f.name).join(', '));
  const holders = files.filter((f) => holds(f.bytes, tokens));
  assert.deepEqual(holders.filter((f) => !inLocalStorage(dataDir, f.path)).map((f) => f.name), [], 'files outside the local storage that hold a token');
  return holders;
}

const restart = async () => {
  await app.quit();
  app = await startApp({ env: home.env });
};
const signedIn = () => app.script('return !!document.querySelector(".navigation") && !document.querySelector(".auth_container")');
const storedTokens = () =>
  app.script(`return ['access', 'refresh'].map((n) => (localStorage.getItem(n + 'auth_token') ?? '').replace(/:\\d+$/, ''))`);

test('signed in after a restart; signed out after signing out and restarting; no token outside the local storage', async () => {
  app = await startApp({ env: home.env });
  await signIn(app);
  const tokens = await storedTokens();
  assert.ok(tokens.every((t) => t.length > 8), `${tokens}`);
  const dataDir = (await app.invoke('get_appdata_dir')).ok;
  await until(() => allFiles(dataDir).some((f) => f.name === join('cache', 'userinfo.json')), 'userinfo.json written');
  // The search sees the tokens where they are.
  await until(() => allFiles(dataDir).some((f) => inLocalStorage(dataDir, f.path) && holds(f.bytes, tokens)), 'tokens in the local storage');
  assertTokensOnlyInLocalStorage(home.dir, dataDir, tokens);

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
  assertTokensOnlyInLocalStorage(home.dir, dataDir, tokens);
});
