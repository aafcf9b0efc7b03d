import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { freshHome, launchApp, startApp } from './harness.mjs';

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

// GTK draws the shadow itself (a client-side frame) when a compositor runs and the window
// manager leaves room for it; on a bare X server the window stays exactly its size.
test('the undecorated window gets a shadow only where the desktop composites', async () => {
  const work = mkdtempSync(join(tmpdir(), 'morvale-shadow-'));
  const hint = join(work, 'frame_extents_hint');
  execFileSync('cc', ['-o', hint, fileURLToPath(new URL('./frame_extents_hint.c', import.meta.url)), '-lX11']);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    for (const composited of [false, true]) {
      const procs = [];
      const home = freshHome();
      try {
        const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
          stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
        });
        procs.push(xvfb);
        const display = `:${await new Promise((res) => xvfb.stdio[3].once('data', (d) => res(String(d).trim())))}`;
        const env = { ...home.env, DISPLAY: display };
        if (composited) {
          procs.push(spawn('xcompmgr', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }));
          procs.push(spawn(hint, [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }));
          await sleep(500);
        }
        const app = launchApp({ env });
        procs.push(app.child);
        const x = (cmd, ...args) => execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display } }).toString();
        let id;
        for (let i = 0; i < 200 && !id; i++) {
          await sleep(100);
          id = x('xwininfo', '-root', '-tree').split('\n').find((l) => l.includes('аниме платформа'))?.trim().split(' ')[0];
        }
        assert.ok(id, 'the window appeared');
        await sleep(500);
        const extents = x('xprop', '-id', id, '_GTK_FRAME_EXTENTS');
        const size = x('xwininfo', '-id', id);
        if (composited) {
          const m = extents.match(/= (\d+), (\d+), (\d+), (\d+)/);
          assert.ok(m && m.slice(1).every((v) => Number(v) > 0), extents);
        } else {
          assert.doesNotMatch(extents, /= \d/);
          assert.match(size, /Width: 1024\n/);
          assert.match(size, /Height: 650\n/);
        }
      } finally {
        for (const p of procs.reverse()) p.kill('SIGTERM');
        home.cleanup();
      }
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

// The environment of the running web processes started with this home.
function webProcessEnvironments(home) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      const vars = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (vars.includes(`HOME=${home}`)) out.push(Object.fromEntries(vars.filter(Boolean).map((v) => v.split(/=(.*)/s))));
    } catch {} // gone meanwhile
  }
  return out;
}

// Without a GPU render node GL is Mesa's software rasteriser, where Skia's GPU painting
// costs a shader compile per kind of draw before the first frame: the web view paints
// with Skia's CPU rasteriser there. A value the user gave is kept either way.
test('the web process paints on the CPU where the machine has no GPU, unless the user says otherwise', async () => {
  const renderNode = existsSync('/dev/dri') && readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  const software = ['1', 'true', 'y', 'yes'].includes((process.env.LIBGL_ALWAYS_SOFTWARE ?? '').toLowerCase());
  const cases = [
    { given: undefined, expected: renderNode && !software ? undefined : '1' },
    { given: '0', expected: '0' },
  ];
  for (const { given, expected } of cases) {
    const app = await startApp({ env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: given } });
    try {
      const envs = webProcessEnvironments(app.env.HOME);
      assert.ok(envs.length > 0, 'a web process runs for this home');
      for (const env of envs) assert.equal(env.WEBKIT_SKIA_ENABLE_CPU_RENDERING, expected, `given ${given}`);
    } finally {
      await app.quit();
      app.home?.cleanup();
    }
  }
});
