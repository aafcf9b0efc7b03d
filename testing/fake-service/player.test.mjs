import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeTestCa, startHlsHost } from './hlsMedia.mjs';
import { start } from './main.mjs';
import { STUDIO } from './routes/player.mjs';

let svc;
let ca;
before(async () => {
  ca = makeTestCa();
  svc = await start({ tls: ca });
});
after(async () => {
  await svc.close();
  rmSync(ca.dir, { recursive: true, force: true });
});

const list = async (id) => (await fetch(`${svc.urls.main}/kodik/morvale/list/${id}`)).json();
const of = (entries, episode) =>
  Object.fromEntries(
    [...new Set(entries.filter((e) => e.episode === episode).map((e) => e.translation))].map((t) => [
      t,
      entries.filter((e) => e.episode === episode && e.translation === t).map((e) => e.quality),
    ]),
  );

test('the availability list names what the sources have, for every episode and translation', async () => {
  const defaults = { ...svc.player };
  try {
    const entries = await list(2);
    assert.equal(new Set(entries.map((e) => e.episode)).size, svc.data.episodes.get(2).length);
    // The studio's primary list has 720p, so the Kodik list is never asked for it.
    assert.deepEqual(of(entries, 5), { [STUDIO]: [480, 720], AniDub: [240, 480], Субтитры: [240, 480] });
    // An edge title's episode without translations offers nothing.
    assert.deepEqual(of(await list(101), 2), {});

    // Shaped sources shape the list: MP4 addresses are not downloadable; the studio's own
    // list counts while the primary one lacks 720p; a failing list counts as empty.
    Object.assign(svc.player, {
      primary: (id, ep, tr) => (tr === STUDIO ? [{ quality: 480, src: 'https://m/x.mp4' }] : new Error('down')),
      studio: () => [{ quality: 576, src: 'https://m/576/index.m3u8' }],
      kodik: (id, ep, tr) => (tr === 'AniDub' ? [{ quality: 360, src: 'https://m/360/index.m3u8?token=t' }] : []),
    });
    assert.deepEqual(of(await list(2), 1), { [STUDIO]: [576], AniDub: [360] });
  } finally {
    Object.assign(svc.player, defaults);
  }
});

const page = (url) =>
  new Promise((ok, fail) =>
    request(url, { ca: readFileSync(ca.caCert) }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => ok({ status: res.statusCode, body }));
    })
      .on('error', fail)
      .end(),
  );

test('each episode and translation has media of its own: a downloaded one never stands in for another', async () => {
  // A two-piece rendition is all the host needs to answer.
  const dir = mkdtempSync(join(tmpdir(), 'morvale-media-'));
  const index = '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg000.ts\n#EXTINF:2.0,\nseg001.ts\n#EXT-X-ENDLIST\n';
  for (const q of ['240', '480', '720']) {
    mkdirSync(join(dir, q));
    writeFileSync(join(dir, q, 'index.m3u8'), index);
    for (const n of ['seg000.ts', 'seg001.ts']) writeFileSync(join(dir, q, n), n);
  }
  const hls = await startHlsHost(svc, { dir, cert: ca.cert, key: ca.key });
  try {
    // What the disk loader keys a stored file by: the address without host and query.
    const key = (url) => url.split('/').slice(3).join('/').split('?')[0];
    const sources = async (path, translation) =>
      (await (await fetch(`${svc.urls.main}${path}?translation=${encodeURIComponent(translation)}&source=kodik`)).json()).map((s) => s.src);
    const cases = [
      ['/kodik/additional/1/1', STUDIO],
      ['/kodik/additional/1/2', STUDIO],
      ['/kodik/additional/2/1', STUDIO],
      ['/videos/sources/1/1', 'AniDub'],
      ['/videos/sources/1/2', 'AniDub'],
      ['/videos/sources/1/1', 'Субтитры'],
    ];
    const owner = new Map();
    for (const [path, translation] of cases) {
      for (const src of await sources(path, translation)) {
        const list = await page(src);
        assert.equal(list.status, 200, src);
        const pieces = list.body.split('\n').filter((l) => l.startsWith('https://'));
        assert.equal(pieces.length, 2, list.body);
        assert.equal((await page(pieces[1])).body, 'seg001.ts');
        for (const k of [key(src), ...pieces.map(key)]) {
          assert.equal(owner.get(k), undefined, `${k} of ${path} in ${translation} is also ${owner.get(k)}'s`);
          owner.set(k, `${path} in ${translation}`);
        }
      }
    }
  } finally {
    await hls.close();
    delete svc.hls;
    rmSync(dir, { recursive: true, force: true });
  }
});

test('with a certificate, the product and short-link sites speak https as the client opens them', async () => {
  assert.match(svc.urls.productSite, /^https:/);
  assert.match(svc.urls.shortLink, /^https:/);
  assert.match(svc.urls.main, /^http:/);
  const signIn = await page(`${svc.urls.productSite}/auth/goapp`);
  assert.equal(signIn.status, 200);
  assert.match(signIn.body, /href="mrvl:\/\/auth\?access=/);
  const share = await page(`${svc.urls.shortLink}/watch_together/7?hub=k1`);
  assert.match(share.body, /href="mrvl:\/\/watch_together\?id=7&hub=k1"/);
});
