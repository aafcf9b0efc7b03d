import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startApp } from './harness.mjs';

test('the window comes up at its fixed size with the embedded page', async () => {
  const app = await startApp();
  try {
    assert.equal(await app.cmd('GET', '/url'), 'app://localhost/index.html');
    assert.ok(await app.script('return document.getElementById("root") !== null'));
    assert.equal(await app.script('return window.__MORVALE_SHELL__.osType'), 'linux');

    const rect = await app.cmd('GET', '/window/rect');
    assert.deepEqual([rect.width, rect.height], [1024, 650]);
    assert.deepEqual(await app.invoke('plugin:window|is_decorated'), { ok: false });

    // Never smaller than the initial size, larger is fine.
    const small = await app.cmd('POST', '/window/rect', { width: 600, height: 400 });
    assert.ok(small.width >= 1024 && small.height >= 650, JSON.stringify(small));
    const big = await app.cmd('POST', '/window/rect', { width: 1200, height: 800 });
    assert.deepEqual([big.width, big.height], [1200, 800]);

    // Closing the window ends the application with code 0.
    await app.invoke('plugin:window|close').catch(() => {});
    assert.equal(await app.exitCode(), 0);
  } finally {
    await app.quit();
    app.home?.cleanup();
  }
});
