// Peers that stop taking part: a Discord that answers the handshake and then never
// reads, and a download server that goes quiet after the head. Every call is answered.
import assert from 'node:assert/strict';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshHome, startApp } from './harness.mjs';

const frame = (opcode, payload) => {
  const body = Buffer.from(JSON.stringify(payload));
  const head = Buffer.alloc(8);
  head.writeUInt32LE(opcode, 0);
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body]);
};

describe('a Discord that stops reading', () => {
  let home;
  let discord;
  let app;
  before(async () => {
    home = freshHome();
    discord = createServer((socket) => {
      let got = Buffer.alloc(0);
      const onData = (d) => {
        got = Buffer.concat([got, d]);
        if (got.length < 8 || got.length < 8 + got.readUInt32LE(4)) return;
        socket.off('data', onData);
        socket.write(frame(1, { cmd: 'DISPATCH', evt: 'READY' }));
        socket.pause(); // from here on nothing is read
      };
      socket.on('data', onData);
    });
    await new Promise((r) => discord.listen(join(home.env.XDG_RUNTIME_DIR, 'discord-ipc-0'), r));
    app = await startApp({ env: home.env });
  });
  after(async () => {
    await app?.quit();
    discord?.close();
    home?.cleanup();
  });

  test('every update is answered; once Discord has not taken one in time it is let go', async () => {
    const answers = await app.run(`
      const out = [];
      for (let i = 0; i < 600; i++) {
        try {
          await window.__MORVALE_SHELL__.invoke('update_rich_presence',
            { details: 'Смотрит «Название» ' + i, stateText: 'Серия ' + i, largeImage: 'your_image_key' });
          out.push('ok');
        } catch (e) { out.push(String(e)); }
      }
      return out;`);
    assert.equal(answers.length, 600);
    const taken = answers.indexOf('Discord is not reading: the connection is closed');
    console.log(`updates taken before the pipe was full: ${taken} of 600`);
    assert.ok(taken > 0, JSON.stringify(answers.slice(0, 3)));
    assert.deepEqual(answers.slice(0, taken), Array(taken).fill('ok'));
    assert.deepEqual(answers.slice(taken + 1), Array(600 - taken - 1).fill('Discord RPC client is not initialized'));
    // The window's loop kept going: a platform command is still answered.
    assert.ok((await app.invoke('plugin:app|version')).ok);
  });
});

describe('a download whose server goes quiet', () => {
  let server;
  let app;
  const base = () => `http://127.0.0.1:${server.address().port}`;
  before(async () => {
    server = createHttpServer((req, res) => {
      res.writeHead(200, { 'Content-Length': '1000' });
      if (req.url === '/stall') res.write(Buffer.alloc(10, 'a')); // then nothing, the connection open
      if (req.url === '/drip') {
        const timer = setInterval(() => res.write('a'), 1000);
        res.on('close', () => clearInterval(timer));
      }
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    // A test build takes a stall window of seconds; a release build waits a minute.
    app = await startApp({ env: { MORVALE_TEST_STALL_SECONDS: '3' } });
  });
  after(async () => {
    await app?.quit();
    server?.closeAllConnections();
    server?.close();
  });

  test('fails with the body read text once the window has passed', async () => {
    for (const path of ['/stall', '/drip']) {
      const url = base() + path;
      const started = Date.now();
      const r = await app.invoke('download_file_from_url', { url, relativePath: 'frags', filename: 'quiet.ts' });
      console.log(`${path}: failed after ${Date.now() - started} ms`);
      assert.deepEqual(r, {
        err: `Ошибка чтения тела: request or response body error for url (${url}): ` +
          'Operation too slow. Less than 1024 bytes/sec transferred the last 3 seconds',
      });
    }
  });
});
