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

// A display of its own with a window manager, which maximises and moves windows as a
// desktop does and takes the pointer while it moves one; the pointer is the X server's
// own (XTest), as a user's.
async function desktopDisplay(procs) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  procs.push(xvfb);
  const display = `:${await new Promise((res) => xvfb.stdio[3].once('data', (d) => res(String(d).trim())))}`;
  const env = { ...process.env, DISPLAY: display };
  procs.push(spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }));
  const x = (cmd, ...args) => execFileSync(cmd, args, { env }).toString();
  await until(() => /window id/.test(x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')), 'the window manager runs');
  return { display, x };
}

async function until(check, what, timeoutMs = 15000) {
  for (const end = Date.now() + timeoutMs; ; await new Promise((r) => setTimeout(r, 50))) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) assert.fail(`timed out waiting until ${what}`);
  }
}

test('a double click on the title bar toggles maximise, a press that moves drags the window', async () => {
  const procs = [];
  let app;
  try {
    const { display, x } = await desktopDisplay(procs);
    app = await startApp({ env: { DISPLAY: display } });
    const maximized = async () => (await app.invoke('plugin:window|is_maximized')).ok;
    const outer = async () => (await app.invoke('plugin:window|outer_position')).ok;
    // A point of the bar's own free space, on the screen.
    const freeSpot = async () => {
      const inner = (await app.invoke('plugin:window|inner_position')).ok;
      const scale = (await app.invoke('plugin:window|scale_factor')).ok;
      const spot = await app.script(`const bar = document.querySelector('.titlebar');
        const r = bar.getBoundingClientRect(), x = r.left + r.width / 2, y = r.top + r.height / 2;
        return document.elementFromPoint(x, y) === bar ? [x, y] : null`);
      assert.ok(spot, 'the middle of the bar is free space');
      return [Math.round(inner.x / scale + spot[0]), Math.round(inner.y / scale + spot[1])];
    };
    await until(async () => (await app.invoke('plugin:window|is_visible')).ok, 'the window shows');
    assert.equal(await maximized(), false);

    // Gaps between the two clicks as hands make them, each well inside the double-click time.
    let expected = false;
    for (const gap of [20, 60, 100, 150, 20, 60, 100, 150]) {
      const [sx, sy] = await freeSpot();
      x('xdotool', 'mousemove', '--sync', String(sx), String(sy));
      x('xdotool', 'click', '--repeat', '2', '--delay', String(gap), '1');
      expected = !expected;
      await until(async () => (await maximized()) === expected, `maximised is ${expected} after a double click ${gap} ms apart`, 5000);
      // Away from the bar, so the next double click starts afresh.
      x('xdotool', 'mousemove', '--sync', String(sx), String(sy + 200));
    }
    assert.equal(expected, false);

    // A single click neither moves nor maximises; a press dragged 120 by 80 moves the window with it.
    const before = await outer();
    const [sx, sy] = await freeSpot();
    x('xdotool', 'mousemove', '--sync', String(sx), String(sy), 'click', '1');
    x('xdotool', 'mousemove', '--sync', String(sx), String(sy), 'mousedown', '1');
    for (let i = 1; i <= 8; i++) x('xdotool', 'mousemove', '--sync', String(sx + i * 15), String(sy + i * 10));
    x('xdotool', 'mouseup', '1');
    const scale = (await app.invoke('plugin:window|scale_factor')).ok;
    let last;
    await until(async () => {
      last = await outer();
      return Math.abs((last.x - before.x) / scale - 120) <= 8 && Math.abs((last.y - before.y) / scale - 80) <= 8;
    }, `the window followed the pointer 120 by 80 (from ${JSON.stringify(before)}, now ${JSON.stringify(last)})`, 5000).catch((e) => {
      throw new Error(`${e.message}: at ${JSON.stringify(last)}`);
    });
    assert.equal(await maximized(), false);
  } finally {
    await app?.quit();
    for (const p of procs.reverse()) p.kill('SIGTERM');
  }
});
