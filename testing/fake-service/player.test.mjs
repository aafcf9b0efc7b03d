import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { request } from 'node:https';
import { after, before, test } from 'node:test';

import { makeTestCa } from './hlsMedia.mjs';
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

test('with a certificate, the product and short-link sites speak https as the client opens them', async () => {
  assert.match(svc.urls.productSite, /^https:/);
  assert.match(svc.urls.shortLink, /^https:/);
  assert.match(svc.urls.main, /^http:/);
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
  const signIn = await page(`${svc.urls.productSite}/auth/goapp`);
  assert.equal(signIn.status, 200);
  assert.match(signIn.body, /href="mrvl:\/\/auth\?access=/);
  const share = await page(`${svc.urls.shortLink}/watch_together/7?hub=k1`);
  assert.match(share.body, /href="mrvl:\/\/watch_together\?id=7&hub=k1"/);
});
