import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import axios from 'axios';
import { afterAll, beforeAll, expect, it } from 'vitest';

// A real listener the requests below must never reach.
let server: Server;
let hits = 0;
let url = '';
beforeAll(async () => {
  server = createServer((_req, res) => {
    hits++;
    res.end('{}');
  });
  server.on('upgrade', (_req, socket) => {
    hits++;
    socket.destroy();
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
});
afterAll(() => new Promise<void>((ok) => server.close(() => ok())));

it('refuses fetch, XMLHttpRequest (axios) and WebSocket without reaching the port', async () => {
  await expect(fetch(url)).rejects.toThrow(/no network/);
  await expect(axios.get(url)).rejects.toMatchObject({ code: 'ERR_NETWORK' });
  const closed = await new Promise<number>((ok) => {
    const ws = new WebSocket(url.replace('http', 'ws'));
    ws.onclose = (e) => ok(e.code);
  });
  expect(closed).toBe(1006);
  await new Promise((r) => setTimeout(r, 100));
  expect(hits).toBe(0);
});
