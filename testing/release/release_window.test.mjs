// The shipped profile's binary, started once: the window opens on the embedded page and
// the web inspector stays shut however the page asks for it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from '../e2e/harness.mjs';

test('the release window opens and refuses the web inspector', async () => {
  const app = await startApp();
  try {
    assert.equal(await app.cmd('GET', '/url'), 'app://localhost/index.html');
    assert.ok(await app.script('return document.getElementById("root") !== null'));
    const size = () => app.script('return [window.innerWidth, window.innerHeight]');
    const before = await size();

    // An opened inspector docks into the window and takes half of the page's height.
    assert.deepEqual(await app.invoke('plugin:webview|internal_toggle_devtools'), { ok: null });
    await sleep(1500);
    assert.deepEqual(await size(), before);
  } finally {
    await app.quit();
    app.home?.cleanup();
  }
});
