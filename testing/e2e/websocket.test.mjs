// The shell's WebSocket client in the real binary, against a plain server on loopback.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { WebSocketServer } from 'ws';

import { start as startFakeService } from '../fake-service/main.mjs';
import { freePort, startApp } from './harness.mjs';

let app;
let wss;
// A test build writes each main-loop pass over 1 ms here ("<end> <length>", ms).
const loopTrace = join(mkdtempSync(join(tmpdir(), 'morvale-ws-loop-')), 'passes.txt');
let base;
const seen = { upgrades: [], pings: [], pongs: [], closes: [] };

before(async () => {
  wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((r) => wss.once('listening', r));
  base = `ws://127.0.0.1:${wss.address().port}`;
  wss.on('connection', (ws, req) => {
    seen.upgrades.push({ path: req.url, headers: req.headers });
    ws.on('ping', (d) => seen.pings.push([...d]));
    ws.on('pong', (d) => seen.pongs.push([...d]));
    ws.on('close', (code, reason) => seen.closes.push({ path: req.url, code, reason: String(reason) }));
    if (req.url === '/echo') ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary }));
    const close = /^\/close\/(\d+)$/.exec(req.url);
    if (close) ws.on('message', () => ws.close(Number(close[1]), 'server says bye'));
    if (req.url === '/drop') ws.on('message', () => ws.terminate());
    if (req.url === '/large') ws.on('message', () => large.forEach(([data, binary]) => ws.send(data, { binary })));
  });
  app = await startApp({ env: { MORVALE_TEST_LOOP_TRACE: loopTrace } });
});

after(async () => {
  await app?.quit();
  app?.home?.cleanup();
  wss?.close();
});

// Opens a socket from the page; its messages collect in window.__ws[label].
function connect(label, url, headers) {
  return app.run(
    `const [label, url, headers] = arguments;
     const shell = window.__MORVALE_SHELL__;
     window.__ws = window.__ws || {};
     const box = (window.__ws[label] = []);
     const onMessage = shell.transformCallback((m) => box.push(m));
     try {
       return { ok: await shell.invoke('plugin:websocket|connect', { url, onMessage, config: headers ? { headers } : undefined }) };
     } catch (e) {
       return { err: e };
     }`,
    label,
    url,
    headers ?? null,
  );
}

// What /large sends on any message: large frames between small ones, each kind.
const MiB = 1024 * 1024;
const large = [
  ['before', false],
  [randomBytes(16 * MiB), true],
  [Buffer.from([1, 2, 3]), true],
  ['\uFEFFж'.repeat(5000) + 'x'.repeat(32 * MiB) + '€', false],
  [randomBytes(64 * 1024 - 1), true],
  ['after', false],
];

const send = (id, message) => app.invoke('plugin:websocket|send', { id, message });

async function messages(label, count) {
  await app.waitFor(`return (window.__ws[${JSON.stringify(label)}] || []).length >= ${count}`);
  return app.script(`return window.__ws[${JSON.stringify(label)}]`);
}

describe('websocket plugin', () => {
  test('text and binary frames come back as records, with the page headers on the upgrade', async () => {
    const { ok: id } = await connect('echo', `${base}/echo`, { Authorization: 'Bearer tok-123', 'MorVale-From': 'desktop/win/1.0.0' });
    assert.equal(typeof id, 'number');
    const upgrade = seen.upgrades.find((u) => u.path === '/echo');
    assert.equal(upgrade.headers.authorization, 'Bearer tok-123');
    assert.equal(upgrade.headers['morvale-from'], 'desktop/win/1.0.0');

    assert.deepEqual(await send(id, { type: 'Text', data: 'привет, {"a":1}' }), { ok: null });
    assert.deepEqual(await send(id, { type: 'Binary', data: [0, 1, 254, 255] }), { ok: null });
    assert.deepEqual(await messages('echo', 2), [
      { type: 'Text', data: 'привет, {"a":1}' },
      { type: 'Binary', data: [0, 1, 254, 255] },
    ]);

    // A ping reaches the server with its payload and its pong comes back; a pong goes out as is.
    await send(id, { type: 'Ping', data: [7, 8] });
    assert.deepEqual((await messages('echo', 3))[2], { type: 'Pong', data: [7, 8] });
    assert.deepEqual(seen.pings.at(-1), [7, 8]);
    await send(id, { type: 'Pong', data: [9] });
    await app.waitFor('return true');
    for (let i = 0; i < 50 && !seen.pongs.length; i++) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(seen.pongs.at(-1), [9]);

    // A close from the page reaches the server with its code and reason, and the echo
    // of it reaches the page; the id is gone afterwards.
    await send(id, { type: 'Close', data: { code: 4000, reason: 'Disconnected by client' } });
    assert.deepEqual((await messages('echo', 4))[3], { type: 'Close', data: { code: 4000, reason: 'Disconnected by client' } });
    assert.deepEqual(seen.closes.find((c) => c.path === '/echo'), { path: '/echo', code: 4000, reason: 'Disconnected by client' });
    await app.waitFor('return true');
    const late = await send(id, { type: 'Text', data: 'late' });
    assert.match(late.err, /no open connection with id/);
  });

  test('large frames reach the page as the records small ones make, in order, without stalling the window', async () => {
    const { ok: id } = await connect('large', `${base}/large`);
    const passesBefore = existsSync(loopTrace) ? readFileSync(loopTrace, 'utf8').trim().split('\n').length : 0;
    const sentAt = Number(process.hrtime.bigint()) / 1e6;
    await send(id, { type: 'Text', data: 'go' });
    await app.waitFor(`return (window.__ws.large || []).length >= ${large.length}`, 90000);
    const doneAt = Number(process.hrtime.bigint()) / 1e6;
    // The page sums up each record itself: its type and shape, and the digest of its data.
    const got = await app.run(`const hex = async (bytes) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)),
        (b) => b.toString(16).padStart(2, '0')).join('');
      return Promise.all(window.__ws.large.map(async (m) => [m.type, Array.isArray(m.data) ? 'array' : typeof m.data,
        await hex(Array.isArray(m.data) ? new Uint8Array(m.data) : new TextEncoder().encode(m.data)),
        Array.isArray(m.data) && m.data.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)]));`);
    const sha = (data) => createHash('sha256').update(data).digest('hex');
    assert.deepEqual(got, large.map(([data, binary]) => (binary ? ['Binary', 'array', sha(data), true] : ['Text', 'string', sha(data), false])));

    // A generous bound: one 16 MiB frame used to hold the main loop for over 5 s.
    if (existsSync(loopTrace)) {
      const passes = readFileSync(loopTrace, 'utf8').trim().split('\n').slice(passesBefore).map((l) => l.split(' ').map(Number));
      const longest = Math.max(0, ...passes.filter(([end, ms]) => end > sentAt && end - ms < doneAt).map(([, ms]) => ms));
      assert.ok(longest < 2000, `the longest main-loop pass took ${longest} ms`);
    }
  });

  test('a close from the server carries its code and reason', async () => {
    const { ok: id } = await connect('close', `${base}/close/4401`);
    await send(id, { type: 'Text', data: 'go' });
    assert.deepEqual(await messages('close', 1), [{ type: 'Close', data: { code: 4401, reason: 'server says bye' } }]);
  });

  test('a dropped connection reaches the page as a plain text holding "error"', async () => {
    const { ok: id } = await connect('drop', `${base}/drop`);
    await send(id, { type: 'Text', data: 'go' });
    const [report] = await messages('drop', 1);
    assert.equal(typeof report, 'string');
    assert.match(report, /error/);
  });

  test('failures to connect and bad sends are refused with a text', async () => {
    const unreachable = await connect('nowhere', `ws://127.0.0.1:${await freePort()}/events/ws/connect`, { Authorization: 'Bearer secret-token' });
    assert.equal(typeof unreachable.err, 'string');
    assert.match(unreachable.err, /error/);
    assert.ok(!unreachable.err.includes('secret-token'));

    const badScheme = await connect('http', 'http://127.0.0.1:1/');
    assert.match(badScheme.err, /error/);
    const splitHeader = await connect('split', `${base}/echo`, { Authorization: 'Bearer a\r\nX-Evil: 1' });
    assert.equal(splitHeader.err, 'invalid websocket header value for `Authorization`');

    assert.match((await send(987654, { type: 'Text', data: 'x' })).err, /no open connection with id 987654/);
    const { ok: id } = await connect('bad', `${base}/echo`);
    assert.match((await send(id, { type: 'Frame', data: null })).err, /unknown type/);
    assert.match((await app.invoke('plugin:websocket|connect', { onMessage: 1 })).err, /missing required key url/);
  });

  test('the events socket of the fake service takes the shell client with a bearer token', async () => {
    const svc = await startFakeService({ ephemeral: true });
    try {
      const url = `${svc.urls.main.replace('http:', 'ws:')}/events/ws/connect`;
      assert.match((await connect('events-anon', url, { Authorization: 'Bearer null' })).err, /error/);

      const { accessToken } = svc.auth.tokensFor('demo');
      const { ok: id } = await connect('events', url, { Authorization: `Bearer ${accessToken}`, 'MorVale-From': 'desktop/win/1.0.0' });
      await send(id, { type: 'Text', data: '{"anime_id":4,"time":61}' });
      for (let i = 0; i < 50 && !svc.events.received.length; i++) await new Promise((r) => setTimeout(r, 100));
      assert.deepEqual(svc.events.received, [{ username: 'demo', text: '{"anime_id":4,"time":61}' }]);
      svc.events.broadcast('{"key":"ping"}');
      assert.deepEqual(await messages('events', 1), [{ type: 'Text', data: '{"key":"ping"}' }]);
      const upgrade = svc.log.find({ host: 'main', path: '/events/ws/connect' }).at(-1);
      assert.equal(upgrade.headers['morvale-from'], 'desktop/win/1.0.0');

      svc.events.dropAll();
      const [, report] = await messages('events', 2);
      assert.match(report, /error/);
    } finally {
      await svc.close();
    }
  });
});
