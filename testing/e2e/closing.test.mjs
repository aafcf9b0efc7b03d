// Closing the window ends the process promptly whatever runs, and slow transfers never
// hold back the page's file reads.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { appProcesses, freshHome, startApp } from './harness.mjs';

test('stalled downloads starve no read, and closing during them and a large read ends the process', async (t) => {
  // Accepts every request and never answers.
  const stalled = [];
  const server = createServer((req, res) => stalled.push(res));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const home = freshHome();
  let app;
  let next;
  try {
    app = await startApp({ env: home.env });
    const dir = (await app.invoke('get_appdata_dir')).ok;
    const frags = join(dir, 'frags');
    mkdirSync(frags, { recursive: true });
    writeFileSync(join(frags, 'small.ts'), 'piece');
    writeFileSync(join(frags, 'large.ts'), Buffer.alloc(256 << 20, 7));

    const url = `http://127.0.0.1:${server.address().port}/stall`;
    const ms = await app.run(`
      const shell = window.__MORVALE_SHELL__;
      window.__downloads = [];
      for (let i = 0; i < 20; i++)
        shell.invoke('download_file_from_url', { url: arguments[0] + '?' + i, relativePath: 'frags', filename: 'd' + i })
          .then((v) => window.__downloads.push(['ok', v]), (e) => window.__downloads.push(['err', e]));
      const t0 = performance.now();
      const bytes = await shell.invoke('read_local_file', { path: arguments[1] });
      if (new TextDecoder().decode(bytes) !== 'piece') throw new Error('wrong bytes');
      return performance.now() - t0;`, url, join(frags, 'small.ts'));
    t.diagnostic(`read_local_file beside 20 stalled downloads answered in ${ms.toFixed(1)} ms`);
    const until = Date.now() + 10000;
    while (stalled.length < 20 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    assert.equal(stalled.length, 20, 'every download reached the server at once');
    assert.deepEqual(await app.script('return window.__downloads'), []);

    // A large read under way, then the window closes.
    await app.script(`window.__MORVALE_SHELL__.invoke('read_local_file', { path: arguments[0] }).catch(() => {});`,
      join(frags, 'large.ts'));
    const closed = Date.now();
    await app.invoke('plugin:window|close').catch(() => {});
    assert.equal(await app.exitCode(10000), 0);
    t.diagnostic(`closed to exit seen: ${Date.now() - closed} ms`);
    await app.quit();
    app = undefined;

    // The instance claim went with the process: the next launch is the instance.
    next = await startApp({ env: home.env });
    assert.deepEqual(await next.invoke('plugin:app|version'), { ok: '1.0.0' });
    await next.invoke('plugin:window|close').catch(() => {});
    assert.equal(await next.exitCode(10000), 0);
  } finally {
    await app?.quit();
    await next?.quit();
    for (const res of stalled) res.destroy();
    server.close();
    home.cleanup();
  }
});

test('closing while downloads wait on a name server that never answers ends the process', async (t) => {
  const home = freshHome();
  const stub = join(home.dir, 'stalled_resolver.so');
  execFileSync('cc', ['-shared', '-fPIC', '-o', stub, fileURLToPath(new URL('./stalled_resolver.c', import.meta.url)), '-ldl']);
  const log = join(home.dir, 'lookups');
  let app;
  try {
    app = await startApp({ env: { ...home.env, LD_PRELOAD: stub, STALLED_RESOLVER_LOG: log } });
    await app.script(`
      for (let i = 0; i < 8; i++)
        window.__MORVALE_SHELL__.invoke('download_file_from_url',
          { url: 'http://host' + i + '.stalled.test/piece.ts', relativePath: 'frags', filename: 'p' + i }).catch(() => {});`);
    const lookups = () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).length : 0);
    const until = Date.now() + 10000;
    while (lookups() < 8 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    assert.equal(lookups(), 8, 'every download is waiting on its lookup');

    const closed = Date.now();
    await app.invoke('plugin:window|close').catch(() => {});
    const code = await app.exitCode(10000);
    // A process that never ends would hold the driver, and the machine's lock, for ever.
    if (code === undefined) for (const pid of appProcesses(home.env)) process.kill(pid, 'SIGKILL');
    assert.equal(code, 0, 'the process ended');
    t.diagnostic(`closed to exit seen with 8 stalled lookups: ${Date.now() - closed} ms`);
  } finally {
    await app?.quit();
    home.cleanup();
  }
});
