// Two figures of the running application, each over a few runs:
//  - close to exit: from plugin:window|close to the end of the process, with 0, 1 and
//    20 downloads stalled on a server that accepts and never answers;
//  - main-loop stall per write_json of 5 MB: an asset fetch (served on the shell's main
//    loop) made right after a 5 MB write_json, against the same fetch alone; the
//    difference is what the big call cost on its way, the web process's share and
//    WebKit's hand-over included. A small call made right after it is shown too: it
//    waits for the big one's parse off the main thread, since calls keep their order.
//  - with a test build (the local profile), the main loop's own passes: the longest
//    while a 5 MB write_json goes from the page to its answer, against a quiet window.
//   MORVALE_BINARY=/path/to/morvale node bench/closing_and_stalls.mjs [runs=3]
// Starts its own Xvfb when DISPLAY is unset. Goals: exit within 2 s; stall under 5 ms.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createServer } from 'node:http';
import { ensureDisplay } from './display.mjs';

const runs = Number(process.argv[2] ?? 3);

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

try {
  console.log(`load average: ${(await import('node:os')).loadavg().map((x) => x.toFixed(1)).join(' ')}`);
  for (const n of [0, 1, 20]) {
    const times = [];
    for (let i = 0; i < runs; i++) times.push(await closeToExit(n));
    console.log(`close to exit, ${String(n).padStart(2)} stalled transfers: median ${median(times).toFixed(0)} ms, ` +
      `worst ${Math.max(...times).toFixed(0)} ms (${runs} runs; goal < 2000 ms)`);
  }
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
} finally {
  for (const res of stalled) res.destroy();
  server.close();
  xvfb?.kill();
}
