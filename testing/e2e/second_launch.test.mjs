// A later launch hands its command line to the running instance and ends; links of
// the app's scheme reach the page. The first instance runs under the driver, later
// launches are started directly with the same runtime folder.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { appBinary, freshHome, launchApp, startApp } from './harness.mjs';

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

  // Last: it takes the running instance's socket away.
  test('when the running instance cannot be reached, the later launch runs as an instance of its own', async () => {
    rmSync(socketFile(app.env));
    const other = launchApp({ env: app.env });
    try {
      await waitForChild(other.child);
      assert.equal(other.child.exitCode, null, 'still running with a web process of its own');
    } finally {
      other.child.kill('SIGTERM');
      await other.done;
    }
    assert.deepEqual(await app.invoke('plugin:deep-link|get_current'), { ok: ['mrvl://anime?id=7'] });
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
