// The longest pass of the shell's main loop (from a test build's loop trace,
// MORVALE_TEST_LOOP_TRACE) while one large thing goes through it, each against a quiet
// window as long:
//  - a 16 MiB binary WebSocket frame, from the server's send to the page's record;
//  - a 32 MiB text frame, likewise;
//  - a 16 MiB read_local_file, from the call to its bytes (the reference for frames);
//  - a frame of another origin submitting a 64 MiB form to the app's scheme, and a
//    dedicated worker of such a frame posting 16 x 16 MiB there.
// Each round checks that the page got what was sent, in the record it always had.
//   MORVALE_BINARY=/path/to/morvale node bench/socket_frames.mjs [rounds=3] [parts]
// parts: a comma-separated choice of binary,text,file,form,worker (default all).
// Starts its own Xvfb when DISPLAY is unset. Goal: a frame costs the main loop no more
// than a read_local_file of its size.
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { ensureDisplay } from './display.mjs';

// The socket server is the whole-application tests' own.
const { WebSocketServer } = createRequire(new URL('../testing/package.json', import.meta.url))('ws');

const rounds = Number(process.argv[2] ?? 3);
const parts = new Set((process.argv[3] ?? 'binary,text,file,form,worker').split(','));
const MiB = 1024 * 1024;

const xvfb = await ensureDisplay();
const { startApp } = await import('../testing/e2e/harness.mjs');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const now = () => Number(process.hrtime.bigint()) / 1e6;

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
await new Promise((r) => wss.once('listening', r));
let peer;
wss.on('connection', (ws) => (peer = ws));

const frame = createServer((req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><p>frame</p>'));
await new Promise((r) => frame.listen(0, '127.0.0.1', r));

const trace = join(mkdtempSync(join(tmpdir(), 'morvale-loop-')), 'passes.txt');
const app = await startApp({ env: { MORVALE_TEST_LOOP_TRACE: trace } });
const windows = {};
const note = (name, span) => (windows[name] ??= []).push(span);

// One measured window around run(), then a quiet one as long.
async function measure(name, run) {
  const t0 = now();
  await run();
  const t1 = now();
  note(name, [t0, t1]);
  await sleep(100);
  const q0 = now();
  await app.run(`await new Promise((r) => setTimeout(r, ${Math.ceil(t1 - t0)}));`);
  note(`${name} (quiet)`, [q0, now()]);
  await sleep(100);
}

// The page checks each record itself: the bytes' SHA-256, or the text's length and ends.
const pageDigest = `async (m) => {
  if (m.type === 'Binary') {
    if (!Array.isArray(m.data)) return 'not an array';
    const d = new Uint8Array(await crypto.subtle.digest('SHA-256', new Uint8Array(m.data)));
    return Array.from(d, (b) => b.toString(16).padStart(2, '0')).join('');
  }
  return typeof m.data === 'string' ? m.data.length + ':' + m.data.slice(0, 8) + m.data.slice(-8) : 'not a string';
}`;

try {
  await app.cmd('POST', '/timeouts', { script: 600000 });
  // Nothing on screen moves meanwhile, so a pass of the main loop is the frame's or WebKit's.
  await app.script('document.body.style.display = "none";');
  const id = await app.run(`const shell = window.__MORVALE_SHELL__;
    window.__frames = [];
    const onMessage = shell.transformCallback((m) => { window.__frames.push(m); window.__wake?.(); });
    return shell.invoke('plugin:websocket|connect', { url: arguments[0], onMessage });`, `ws://127.0.0.1:${wss.address().port}/`);
  while (!peer) await sleep(10);
  const receive = async (expected) => {
    const got = await app.run(`while (!window.__frames.length) await new Promise((r) => (window.__wake = r));
      const m = window.__frames.shift();
      return [m.type, await (${pageDigest})(m)];`);
    if (got[1] !== expected[1] || got[0] !== expected[0]) throw new Error(`the page got ${got}, not ${expected}`);
  };

  for (let i = 0; parts.has('binary') && i < rounds; i++) {
    const bytes = randomBytes(16 * MiB);
    const digest = createHash('sha256').update(bytes).digest('hex');
    await measure('16 MiB binary frame', async () => {
      peer.send(bytes, { binary: true });
      await receive(['Binary', digest]);
    });
  }
  for (let i = 0; parts.has('text') && i < rounds; i++) {
    const text = 'ё'.repeat(1024) + 'x'.repeat(32 * MiB - 2048) + 'ж'.repeat(1024);
    await measure('32 MiB text frame', async () => {
      peer.send(text, { binary: false });
      await receive(['Text', `${text.length}:${text.slice(0, 8)}${text.slice(-8)}`]);
    });
  }
  if (parts.has('file')) {
    const dir = (await app.invoke('get_appdata_dir')).ok;
    mkdirSync(dir, { recursive: true });
    const file = join(dir, 'bench-frame.bin');
    writeFileSync(file, randomBytes(16 * MiB));
    for (let i = 0; i < rounds; i++)
      await measure('16 MiB read_local_file', () =>
        app.run(`const b = await window.__MORVALE_SHELL__.invoke('read_local_file', { path: arguments[0] });
          if (b.length !== ${16 * MiB}) throw new Error('short read');`, file));
  }
  await app.invoke('plugin:websocket|send', { id, message: { type: 'Close', data: { code: 1000, reason: 'bench' } } });

  if (parts.has('form') || parts.has('worker')) {
    await app.script(`const f = document.createElement('iframe'); f.id = 'foreign'; f.src = arguments[0];
      document.documentElement.append(f);`, `http://127.0.0.1:${frame.address().port}/`);
    await app.cmd('POST', '/frame', { id: await app.cmd('POST', '/element', { using: 'css selector', value: '#foreign' }) });
    await app.waitFor('return document.readyState === "complete"');
    for (let i = 0; parts.has('form') && i < rounds; i++)
      await measure('64 MiB foreign form POST', () =>
        app.run(`const sink = document.createElement('iframe');
          sink.name = 'sink${i}';
          sink.style.display = 'none';  // what its page would paint is no part of the figure
          document.body.append(sink);
          const form = document.createElement('form');
          Object.assign(form, { method: 'post', action: 'app://localhost/form', enctype: 'text/plain', target: sink.name });
          // A hidden field: nothing of its 64 MiB is laid out.
          const field = document.createElement('input');
          field.type = 'hidden';
          field.name = 'x';
          field.value = 'x'.repeat(${64 * MiB});
          form.append(field);
          document.body.append(form);
          // A refused form never loads its frame: the window then ends after 15 s.
          const loaded = new Promise((r) => { sink.onload = r; setTimeout(r, 15000); });
          form.submit();
          await loaded;
          form.remove();
          sink.remove();`));
    for (let i = 0; parts.has('worker') && i < rounds; i++)
      await measure('16 x 16 MiB foreign worker POSTs', () =>
        app.run(`const source = "onmessage = async () => { const body = new Uint8Array(${16 * MiB}).fill(120);" +
            "await Promise.allSettled(Array.from({ length: 16 }, () => fetch('app://localhost/__bridge/call', { method: 'POST', mode: 'no-cors', body })));" +
            "postMessage('done'); };";
          const w = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
          await new Promise((r) => { w.onmessage = r; w.postMessage('go'); });
          w.terminate();`));
    await app.cmd('POST', '/frame', { id: null });
  }
} finally {
  await app.quit();
  app.home?.cleanup();
  wss.close();
  frame.close();
  xvfb?.kill();
}

if (!existsSync(trace)) {
  console.log('no loop trace (MORVALE_TEST_LOOP_TRACE needs a test build)');
} else {
  const passes = readFileSync(trace, 'utf8').trim().split('\n').filter(Boolean).map((l) => l.split(' ').map(Number));
  rmSync(dirname(trace), { recursive: true, force: true });
  const longest = ([a, b]) => Math.max(1, ...passes.filter(([end, ms]) => end > a && end - ms < b).map(([, ms]) => ms));
  console.log(`longest main-loop pass (ms; passes under 1 ms count as 1), ${rounds} rounds each`);
  console.log(`${'while'.padEnd(42)} ${'median'.padStart(9)} ${'worst'.padStart(9)} ${'window'.padStart(9)}`);
  for (const [name, spans] of Object.entries(windows)) {
    const ms = spans.map(longest);
    const span = median(spans.map(([a, b]) => b - a));
    console.log(`${name.padEnd(42)} ${median(ms).toFixed(1).padStart(9)} ${Math.max(...ms).toFixed(1).padStart(9)} ${span.toFixed(0).padStart(9)}`);
  }
}
