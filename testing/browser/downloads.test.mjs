// The media host's download playlists, as the download manager and the native download
// command see them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { start } from '../fake-service/main.mjs';

let svc;
before(async () => {
  svc = await start({ ephemeral: true });
});
after(() => svc.close());

const get = (path) => fetch(svc.urls.media + path);
const authority = () => new URL(svc.urls.media).host;
// Piece addresses say https; this host answers them over plain http.
const overHttp = (url) => url.replace(/^https:/, 'http:');

test('playlists list absolute https pieces, in LF or CRLF, or none at all', async () => {
  const lf = await (await get('/dl/a/index.m3u8?pieces=3&size=10&query=token%3Dabc')).text();
  const pieces = lf.split('\n').filter((l) => l.startsWith('https'));
  assert.deepEqual(pieces, [0, 1, 2].map((n) => `https://${authority()}/dl/a/seg${n}.ts?size=10&fail=0&token=abc`));
  assert.ok(!lf.includes('\r'));

  const crlf = await (await get('/dl/a/index.m3u8?pieces=2&crlf=1')).text();
  assert.equal(crlf.split('\r\n').filter((l) => l.startsWith('https')).length, 2);
  assert.ok(!crlf.replace(/\r\n/g, '').includes('\n'));

  const empty = await (await get('/dl/a/index.m3u8?pieces=0')).text();
  assert.ok(empty.startsWith('#EXTM3U') && !empty.includes('https'));
});

test('a piece fails the given number of times, then answers its bytes', async () => {
  const list = await (await get('/dl/f/index.m3u8?pieces=2&size=2048&fail=1:2')).text();
  const [first, second] = list.split('\n').filter((l) => l.startsWith('https')).map(overHttp);
  assert.equal((await fetch(first)).status, 200);
  const statuses = [];
  for (let i = 0; i < 3; i++) statuses.push((await fetch(second)).status);
  assert.deepEqual(statuses, [503, 503, 200]);
  assert.equal((await (await fetch(second)).arrayBuffer()).byteLength, 2048);
});

test('the offline switch drops the download routes until switched back', async () => {
  await fetch(svc.urls.media + '/dl-control/offline?on=1', { method: 'POST' });
  await assert.rejects(get('/dl/o/index.m3u8'));
  await fetch(svc.urls.media + '/dl-control/offline?on=0', { method: 'POST' });
  assert.equal((await get('/dl/o/index.m3u8')).status, 200);
});
