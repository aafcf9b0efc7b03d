// A later launch hands its command line to the running instance and ends; links of
// the app's scheme reach the page. The first instance runs under the driver, later
// launches are started directly with the same runtime folder.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { appBinary, appProcesses, freshHome, launchApp, startApp, within } from './harness.mjs';

const EVENT = 'deep-link://new-url';
const socketFile = (env) => join(env.XDG_RUNTIME_DIR, 'net.morvale.papp-sic.sock');
const line = (list) =>
  `A new app instance was opened with ${JSON.stringify(list).replaceAll('","', '", "')} and the deep link event was already triggered`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Collects every payload of `event` that reaches the page.
async function listen(app, event) {
  return app.run(
    `const event = arguments[0];
     window.__seen = window.__seen ?? {};
     window.__seen[event] = [];
     const handler = window.__MORVALE_SHELL__.transformCallback((m) => window.__seen[event].push(m.payload));
     return window.__MORVALE_SHELL__.invoke('plugin:event|listen', { event, handler });`,
    event,
  );
}
const seen = (app) => app.script('return window.__seen[arguments[0]]', EVENT);

async function waitForEvents(app, count) {
  await app.waitFor(`return window.__seen[${JSON.stringify(EVENT)}].length >= ${count}`);
  return seen(app);
}

// A later launch that must hand over: ends with 0 at once, writes nothing itself.
async function handOver(app, args) {
  const r = await launchApp({ env: app.env, args }).done;
  assert.deepEqual([r.code, r.stdout], [0, ''], `launch ${JSON.stringify(args)}: ${r.stderr}`);
}

const lastLine = (app) => app.stdout().trimEnd().split('\n').at(-1);

async function windowState(app) {
  const state = { rect: await app.cmd('GET', '/window/rect') };
  for (const q of ['is_visible', 'is_minimized', 'is_maximized', 'is_fullscreen'])
    state[q] = (await app.invoke(`plugin:window|${q}`)).ok;
  return state;
}

describe('later launches of a running instance', () => {
  let app;
  before(async () => {
    app = await startApp();
    await listen(app, EVENT);
  });
  after(async () => {
    await app.quit();
    app.home?.cleanup();
  });

  test('a link reaches the page, the running instance prints the line and its window stays as it was', async () => {
    const before = await windowState(app);
    await handOver(app, ['mrvl://anime?id=5']);
    assert.deepEqual(await waitForEvents(app, 1), [['mrvl://anime?id=5']]);
    // The line never shows a link's query: sign-in links carry tokens there.
    assert.equal(lastLine(app), line([appBinary, 'mrvl://anime?…']));
    assert.deepEqual(await windowState(app), before);
    assert.deepEqual(await app.invoke('plugin:deep-link|get_current'), { ok: ['mrvl://anime?id=5'] });
  });

  test('the scheme arrives lower-cased, and tokens in a link reach the page but not standard output', async () => {
    const n = (await seen(app)).length;
    await handOver(app, ['MRVL://anime?id=5']);
    await handOver(app, ['mrvl://auth?access=tok-a&refresh=tok-r#frag']);
    assert.deepEqual((await waitForEvents(app, n + 2)).slice(n), [
      ['mrvl://anime?id=5'],
      ['mrvl://auth?access=tok-a&refresh=tok-r#frag'],
    ]);
    assert.equal(lastLine(app), line([appBinary, 'mrvl://auth?…#…']));
    assert.ok(!app.stdout().includes('tok-'), app.stdout());
  });

  test('without exactly one link after the program path nothing reaches the page', async () => {
    const n = (await seen(app)).length;
    const cases = [
      { args: [], list: [appBinary] },
      { args: ['mrvl://anime?id=6', '--extra'], list: [appBinary, 'mrvl://anime?…', '--extra'] },
      { args: ['https://example.com/?q=1'], list: [appBinary, 'https://example.com/?q=1'] },
      { args: ['say "hi" \\ bye'], list: [appBinary, 'say \\"hi\\" \\\\ bye'] },
    ];
    for (const c of cases) {
      await handOver(app, c.args);
      const expected = `A new app instance was opened with [${c.list.map((a) => `"${a}"`).join(', ')}] and the deep link event was already triggered`;
      assert.equal(lastLine(app), expected, JSON.stringify(c.args));
    }
    // A link afterwards is the only new event: events keep their order.
    await handOver(app, ['mrvl://anime?id=7']);
    assert.deepEqual((await waitForEvents(app, n + 1)).slice(n), [['mrvl://anime?id=7']]);
  });

  test('a launch whose command line is too long to hand over ends with its reason, not a loop', async () => {
    const before = app.stdout();
    const args = Array.from({ length: 13 }, (_, i) => String.fromCharCode(97 + i).repeat(100000)); // 1.3 MB
    const launch = launchApp({ env: app.env, args });
    const r = await within(launch.done, 90000);
    launch.child.kill('SIGKILL');
    assert.ok(r, 'the launch never ended');
    assert.equal(r.code, 101, r.stderr);
    const line = r.stderr.split('\n').find((l) => l.startsWith('error while running the application: '));
    const m = /^error while running the application: failed to setup plugin `single-instance`: the running instance cannot take this launch's command line: (\d+) bytes, more than 1048576$/.exec(line);
    assert.ok(m, r.stderr.slice(0, 500));
    assert.ok(Number(m[1]) > 1300000, m[1]);
    assert.equal(app.stdout(), before, 'the running instance was never handed it');
  });

  // Last: it takes the running instance's socket away.
  test('when the running instance cannot be reached, the later launch waits and is the instance once it has gone', async () => {
    rmSync(socketFile(app.env));
    const other = launchApp({ env: app.env, args: ['mrvl://anime?id=8'] });
    try {
      for (let i = 0; i < 10; i++) {
        assert.deepEqual(childrenOf(other.child.pid), [], 'no web process beside the running instance');
        assert.equal(other.child.exitCode, null);
        await sleep(100);
      }
      assert.deepEqual(await app.invoke('plugin:deep-link|get_current'), { ok: ['mrvl://anime?id=7'] });
      await app.invoke('plugin:window|close').catch(() => {});
      assert.equal(await app.exitCode(15000), 0);
      await waitForChild(other.child);
      assert.deepEqual(lockHolders(app.env), [other.child.pid]);
    } finally {
      other.child.kill('SIGTERM');
      await other.done;
    }
  });
});

describe('launches while the running instance closes', () => {
  test('a launch during a slow close and one after it leave exactly one instance, which holds the lock', async () => {
    const home = freshHome();
    let first;
    const launches = [];
    let stop = false;
    const seen = [];
    try {
      first = await startApp({ env: home.env });
      // A read that never ends keeps the pools busy, so closing takes its whole grace.
      const frags = join((await first.invoke('get_appdata_dir')).ok, 'frags');
      mkdirSync(frags, { recursive: true });
      execFileSync('mkfifo', [join(frags, 'never.ts')]);
      await first.script(`window.__MORVALE_SHELL__.invoke('read_local_file', { path: arguments[0] }).catch(() => {});`,
        join(frags, 'never.ts'));
      // Every few milliseconds: which of our processes run web processes, which hold the lock.
      const watching = (async () => {
        while (!stop) {
          const apps = appProcesses(home.env);
          const holders = lockHolders(home.env);
          const running = apps.filter((pid) => childrenOf(pid).length > 0);
          seen.push({ running, holders });
          await sleep(10);
        }
      })();
      const [firstPid] = appProcesses(home.env);
      await first.invoke('plugin:window|close').catch(() => {});
      launches.push({ args: ['mrvl://anime?id=3'], ...launchApp({ env: home.env, args: ['mrvl://anime?id=3'] }) });
      assert.equal(await first.exitCode(15000), 0);
      launches.push({ args: ['mrvl://anime?id=4'], ...launchApp({ env: home.env, args: ['mrvl://anime?id=4'] }) });
      // Whichever took the lock first is the instance; the other hands over to it and ends.
      const ended = await Promise.race([
        ...launches.map((l, i) => l.done.then((r) => ({ i, r }))),
        sleep(60000).then(() => undefined),
      ]);
      assert.ok(ended, 'one of the two launches handed over');
      assert.deepEqual([ended.r.code, ended.r.stdout], [0, ''], ended.r.stderr);
      const instance = launches[1 - ended.i];
      await waitForChild(instance.child);
      await sleep(300);
      stop = true;
      await watching;

      assert.ok(seen.some((s) => s.holders.includes(firstPid)), 'the closing instance was watched');
      const split = seen.filter((s) => s.running.length > 1 || s.running.some((pid) => !s.holders.includes(pid)));
      assert.deepEqual(split, [], 'never an instance without the lock, never two at once');
      assert.deepEqual(lockHolders(home.env), [instance.child.pid]);
      instance.child.kill('SIGTERM');
      const r = await instance.done;
      const handed = launches[ended.i].args[0].replace('?', '\\?…').replace(/id=\d/, '');
      assert.match(r.stdout, new RegExp(`A new app instance was opened with \\[".*", "${handed}"\\]`), 'the other launch handed over to it');
    } finally {
      stop = true;
      for (const l of launches) l.child.kill('SIGTERM');
      await Promise.all(launches.map((l) => l.done));
      await first?.quit();
      home.cleanup();
    }
  });
});

describe('a first launch with a link', () => {
  let home;
  let app;
  before(async () => {
    home = freshHome();
    await leaveStaleSocket(socketFile(home.env));
    app = await startApp({ env: home.env, args: ['mrvl://anime?id=9'] });
  });
  after(async () => {
    await app?.quit();
    home.cleanup();
  });

  test('starts normally and keeps the link for get_current only', async () => {
    await listen(app, EVENT);
    assert.deepEqual(await app.invoke('plugin:deep-link|get_current'), { ok: ['mrvl://anime?id=9'] });
    assert.equal(app.stdout(), '', 'the first launch prints nothing');
    // The socket a crashed instance left behind was replaced: later launches hand over.
    await handOver(app, []);
    assert.equal(lastLine(app), line([appBinary]));
    assert.deepEqual(await seen(app), []);
  });
});

// A Unix socket file with nobody behind it, as a killed instance leaves it.
async function leaveStaleSocket(path) {
  const holder = spawn(process.execPath, [
    '-e',
    `require('net').createServer().listen(${JSON.stringify(path)}, () => console.log('up'))`,
  ]);
  await new Promise((r) => holder.stdout.once('data', r));
  holder.kill('SIGKILL');
  await new Promise((r) => holder.once('exit', r));
  assert.ok(readdirSync(join(path, '..')).includes('net.morvale.papp-sic.sock'));
}

// Waits until the process has started a child (its web view's helpers).
async function waitForChild(proc, timeoutMs = 15000) {
  const { pid } = proc;
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (proc.exitCode !== null) throw new Error(`process ${pid} ended with ${proc.exitCode}`);
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (ppid === pid) return;
      } catch {}
    }
    await sleep(100);
  }
  throw new Error(`process ${pid} started no child`);
}

function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) out.push(Number(entry));
    } catch {}
  }
  return out;
}

// The processes the kernel lists as holding the instance lock.
function lockHolders(env) {
  let inode;
  try {
    inode = statSync(join(env.XDG_RUNTIME_DIR, 'net.morvale.papp-sim.lock')).ino;
  } catch {
    return [];
  }
  return readFileSync('/proc/locks', 'utf8')
    .split('\n')
    .map((l) => l.trim().split(/\s+/))
    .filter((f) => f[1] === 'FLOCK' && Number(f[5]?.split(':')[2]) === inode)
    .map((f) => Number(f[4]));
}
