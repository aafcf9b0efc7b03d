// Two figures of the running application, each over a few runs:
//  - close to exit: from plugin:window|close to the end of the process, with 0, 1 and
//    20 downloads stalled on a server that accepts and never answers;
//  - main-loop stall per write_json of 5 MB: an asset fetch (served on the shell's main
//    loop) made right after a 5 MB write_json, against the same fetch alone; the
//    difference is what the big call cost on its way, the web process's share and
//    WebKit's hand-over included. A small call made right after it is shown too: it
//    waits for the big one's parse off the main thread, since calls keep their order.
//  - with a test build (the local profile), the main loop's own passes: the longest
//    while a 5 MB write_json goes from the page to its answer, against a quiet window;
//  - close to exit with 8 downloads waiting on name lookups that never end (a resolver
//    preloaded into the application, testing/e2e/stalled_resolver.c);
//  - with a test build, the longest main-loop pass while a frame of another origin posts
//    16 bodies of 64 MiB to the app's scheme at once, against a quiet window.
//   MORVALE_BINARY=/path/to/morvale node bench/closing_and_stalls.mjs [runs=3] [parts]
// parts: a comma-separated choice of close,write,lookups,flood (default all).
// Starts its own Xvfb when DISPLAY is unset. Goals: exit within 2 s; stall under 5 ms.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'node:http';
import { ensureDisplay } from './display.mjs';

const runs = Number(process.argv[2] ?? 3);
const parts = new Set((process.argv[3] ?? 'close,write,lookups,flood').split(','));

const xvfb = await ensureDisplay();
const { startApp } = await import('../testing/e2e/harness.mjs');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const stalled = [];
const server = createServer((req, res) => stalled.push(res));
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/stall`;

async function closeToExit(transfers) {
  const app = await startApp();
  try {
    const before = stalled.length;
    await app.script(
      `for (let i = 0; i < arguments[1]; i++)
         window.__MORVALE_SHELL__.invoke('download_file_from_url',
           { url: arguments[0] + '?' + i, relativePath: 'frags', filename: 'b' + i }).catch(() => {});`,
      url,
      transfers,
    );
    const until = Date.now() + 10000;
    while (stalled.length < before + transfers && Date.now() < until) await sleep(10);
    const t0 = performance.now();
    await app.invoke('plugin:window|close').catch(() => {});
    while (!existsSync(app.exitFile) && performance.now() - t0 < 20000) await sleep(2);
    return performance.now() - t0;
  } finally {
    await app.quit();
    app.home?.cleanup();
  }
}

const data5MB = `
  let data = '[';
  while (data.length < 5e6 - 64) data += '{"id":12345,"title":"Название серии","ok":true},';
  data = data.slice(0, 5e6 - 1) + ']';`;

async function writeJsonStall() {
  const app = await startApp();
  try {
    await app.cmd('POST', '/timeouts', { script: 600000 });
    return await app.run(`
      const shell = window.__MORVALE_SHELL__;
      ${data5MB}
      const fetchAsset = () => fetch('app://localhost/index.html', { cache: 'no-store' }).then((r) => r.text());
      const alone = [], after = [], callAfter = [];
      for (let i = 0; i < 10; i++) {
        let t0 = performance.now();
        await fetchAsset();
        alone.push(performance.now() - t0);
        let big = shell.invoke('write_json', { filename: 'bench_stall.json', data });
        t0 = performance.now();
        await fetchAsset();
        after.push(performance.now() - t0);
        await big;
        big = shell.invoke('write_json', { filename: 'bench_stall.json', data });
        t0 = performance.now();
        await shell.invoke('plugin:app|version');
        callAfter.push(performance.now() - t0);
        await big;
      }
      return { alone, after, callAfter };`);
  } finally {
    await app.quit();
    app.home?.cleanup();
  }
}

// The main loop's own passes, from a test build's loop trace: the longest pass while a
// 5 MB write_json goes from the page to its answer, against the longest in a quiet
// window of the same length (the page waits on a timer instead). Both windows are
// driven through the same WebDriver call, so its own cost is in both alike.
async function mainLoopPasses(rounds = 10) {
  const trace = join(mkdtempSync(join(tmpdir(), 'morvale-loop-')), 'passes.txt');
  const app = await startApp({ env: { MORVALE_TEST_LOOP_TRACE: trace } });
  const now = () => Number(process.hrtime.bigint()) / 1e6;
  const windows = [];
  try {
    await app.cmd('POST', '/timeouts', { script: 600000 });
    // Nothing on screen moves meanwhile (the sign-in logo pulses), so the window is not
    // repainted in every window and a pass of the main loop is the call's or WebKit's.
    await app.run(`${data5MB}\n window.__benchData = data; document.body.style.display = 'none';`);
    for (let i = 0; i < rounds; i++) {
      const t0 = now();
      await app.run(`await window.__MORVALE_SHELL__.invoke('write_json',
        { filename: 'bench_stall.json', data: window.__benchData });`);
      const t1 = now();
      await sleep(50);
      const q0 = now();
      await app.run(`await new Promise((r) => setTimeout(r, ${Math.ceil(t1 - t0)}));`);
      windows.push({ write: [t0, t1], quiet: [q0, now()] });
      await sleep(50);
    }
  } finally {
    await app.quit();
    app.home?.cleanup();
  }
  if (!existsSync(trace)) return null;
  const passes = readFileSync(trace, 'utf8').trim().split('\n').filter(Boolean).map((l) => l.split(' ').map(Number));
  rmSync(dirname(trace), { recursive: true, force: true });
  const longest = ([a, b]) => Math.max(1, ...passes.filter(([end, ms]) => end > a && end - ms < b).map(([, ms]) => ms));
  return { write: windows.map((w) => longest(w.write)), quiet: windows.map((w) => longest(w.quiet)) };
}

// Close to exit while every download waits on a lookup that never ends.
async function closeWithStalledLookups() {
  const work = mkdtempSync(join(tmpdir(), 'morvale-lookups-'));
  const stub = join(work, 'stalled_resolver.so');
  execFileSync('cc', ['-shared', '-fPIC', '-o', stub,
    fileURLToPath(new URL('../testing/e2e/stalled_resolver.c', import.meta.url)), '-ldl']);
  const log = join(work, 'lookups');
  const app = await startApp({ env: { LD_PRELOAD: stub, STALLED_RESOLVER_LOG: log } });
  try {
    await app.script(`for (let i = 0; i < 8; i++)
      window.__MORVALE_SHELL__.invoke('download_file_from_url',
        { url: 'http://h' + i + '.stalled.test/p.ts', relativePath: 'frags', filename: 'l' + i }).catch(() => {});`);
    const lookups = () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').length : 0);
    const until = Date.now() + 10000;
    while (lookups() < 8 && Date.now() < until) await sleep(10);
    const t0 = performance.now();
    await app.invoke('plugin:window|close').catch(() => {});
    while (!existsSync(app.exitFile) && performance.now() - t0 < 30000) await sleep(2);
    return performance.now() - t0;
  } finally {
    await app.quit();
    app.home?.cleanup();
    rmSync(work, { recursive: true, force: true });
  }
}

// The longest main-loop pass while a foreign frame posts 16 x 64 MiB to the app's
// scheme, against a quiet window as long.
async function foreignFlood(rounds = 3) {
  const page = createServer((req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><p>frame</p>'));
  await new Promise((r) => page.listen(0, '127.0.0.1', r));
  const trace = join(mkdtempSync(join(tmpdir(), 'morvale-loop-')), 'passes.txt');
  const app = await startApp({ env: { MORVALE_TEST_LOOP_TRACE: trace } });
  const now = () => Number(process.hrtime.bigint()) / 1e6;
  const windows = [];
  try {
    await app.cmd('POST', '/timeouts', { script: 600000 });
    await app.script(`document.body.style.display = 'none';
      const f = document.createElement('iframe'); f.id = 'flood'; f.src = arguments[0]; document.documentElement.append(f);`,
      `http://127.0.0.1:${page.address().port}/`);
    const frame = await app.cmd('POST', '/element', { using: 'css selector', value: '#flood' });
    await app.cmd('POST', '/frame', { id: frame });
    await app.waitFor('return document.readyState === "complete"');
    await app.script('window.__body = new Uint8Array(64 << 20).fill(120);');
    for (let i = 0; i < rounds; i++) {
      const t0 = now();
      await app.run(`await Promise.allSettled(Array.from({ length: 16 }, () =>
        fetch('app://localhost/__bridge/call', { method: 'POST', mode: 'no-cors', body: window.__body })));`);
      const t1 = now();
      await sleep(100);
      const q0 = now();
      await app.run(`await new Promise((r) => setTimeout(r, ${Math.ceil(t1 - t0)}));`);
      windows.push({ flood: [t0, t1], quiet: [q0, now()] });
      await sleep(100);
    }
  } finally {
    await app.quit();
    app.home?.cleanup();
    page.close();
  }
  if (!existsSync(trace)) return null;
  const passes = readFileSync(trace, 'utf8').trim().split('\n').filter(Boolean).map((l) => l.split(' ').map(Number));
  rmSync(dirname(trace), { recursive: true, force: true });
  const longest = ([a, b]) => Math.max(1, ...passes.filter(([end, ms]) => end > a && end - ms < b).map(([, ms]) => ms));
  return { flood: windows.map((w) => longest(w.flood)), quiet: windows.map((w) => longest(w.quiet)) };
}

try {
  console.log(`load average: ${(await import('node:os')).loadavg().map((x) => x.toFixed(1)).join(' ')}`);
  for (const n of parts.has('close') ? [0, 1, 20] : []) {
    const times = [];
    for (let i = 0; i < runs; i++) times.push(await closeToExit(n));
    console.log(`close to exit, ${String(n).padStart(2)} stalled transfers: median ${median(times).toFixed(0)} ms, ` +
      `worst ${Math.max(...times).toFixed(0)} ms (${runs} runs; goal < 2000 ms)`);
  }
  if (parts.has('write')) {
    const { alone, after, callAfter } = await writeJsonStall();
    const stall = after.map((a, i) => a - alone[i]);
    console.log(`asset fetch alone: median ${median(alone).toFixed(2)} ms; right after a 5 MB write_json: ` +
      `median ${median(after).toFixed(2)} ms; main-loop stall median ${median(stall).toFixed(2)} ms, worst ` +
      `${Math.max(...stall).toFixed(2)} ms (goal < 5 ms)`);
    console.log(`a small call right after a 5 MB write_json (waits for its parse): median ` +
      `${median(callAfter).toFixed(2)} ms`);
    const passes = await mainLoopPasses();
    if (!passes) console.log('main-loop passes: no loop trace (MORVALE_TEST_LOOP_TRACE needs a test build)');
    else
      console.log(`longest main-loop pass per 5 MB write_json: median ${median(passes.write).toFixed(2)} ms, worst ` +
        `${Math.max(...passes.write).toFixed(2)} ms; in a quiet window as long: median ` +
        `${median(passes.quiet).toFixed(2)} ms, worst ${Math.max(...passes.quiet).toFixed(2)} ms (goal < 5 ms; ` +
        `passes under 1 ms count as 1)`);
  }
  if (parts.has('lookups')) {
    const times = [];
    for (let i = 0; i < runs; i++) times.push(await closeWithStalledLookups());
    console.log(`close to exit, 8 downloads in stalled name lookups: median ${median(times).toFixed(0)} ms, ` +
      `worst ${Math.max(...times).toFixed(0)} ms (${runs} runs; goal < 2000 ms)`);
  }
  if (parts.has('flood')) {
    const f = await foreignFlood();
    if (!f) console.log('foreign flood: no loop trace (MORVALE_TEST_LOOP_TRACE needs a test build)');
    else
      console.log(`longest main-loop pass under a 16 x 64 MiB foreign flood: median ${median(f.flood).toFixed(2)} ms, ` +
        `worst ${Math.max(...f.flood).toFixed(2)} ms; in a quiet window as long: median ${median(f.quiet).toFixed(2)} ms, ` +
        `worst ${Math.max(...f.quiet).toFixed(2)} ms`);
  }
} finally {
  for (const res of stalled) res.destroy();
  server.close();
  xvfb?.kill();
}
