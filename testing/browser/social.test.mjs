// Friends, presence and profiles in Chromium against the fake service, signed in as demo.
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { beforeEach, describe, it } from 'node:test';
import WebSocket from 'ws';

import { serviceSuite, userShown } from './common.mjs';
import { sessionTokens, waitFor } from './service.mjs';

const env = serviceSuite();
beforeEach(() => {
  const s = env.svc.social;
  s.friends.clear();
  s.requests = [];
  s.presence.clear();
  s.uploads.clear();
  s.seeded = false;
});

// A real picture of the given size, so the page can decode and redraw it.
function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width * 3 + 1)] = 0;
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}
const pngSize = (buf) => [buf.readUInt32BE(16), buf.readUInt32BE(20)];

async function watching(username, value) {
  const { accessToken } = env.svc.auth.tokensFor(username);
  const ws = new WebSocket(env.svc.urls.main.replace('http', 'ws') + '/events/ws/connect', { headers: { Authorization: `Bearer ${accessToken}` } });
  await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
  ws.send(JSON.stringify({ key: 'send_watch_data', value: { agent: 'Desktop App', ...value } }));
  await waitFor(() => env.svc.social.presence.has(username));
  ws.close();
}

const openPage = async (page, label) => {
  await page.hover('.navigation');
  await page.click(`.navigation-button:has-text("${label}")`);
};

describe('friends page', () => {
  it('friends with presence, a request accepted, a search that opens a profile with its status', async () => {
    await watching('sakura', { anime_id: 4, anime_title: 'Фрирен', episode: 2, translation: 'AniDub', time: 75 });
    await env.withApp({ storage: sessionTokens(env.svc).storage }, async ({ page, files }) => {
      await userShown(page, 'demo');
      await openPage(page, 'Друзья');
      await page.waitForSelector('h3:has-text("Друзья (1)")');
      const sakura = page.locator('.friends-block-element', { hasText: 'sakura' });
      await sakura.locator('text=смотрит Фрирен, 2 серия, AniDub, 01:15').waitFor();
      const bg = await sakura.locator('.friends-block-element-avatar').evaluate((e) => getComputedStyle(e).backgroundImage);
      assert.match(bg, /\/media\/user\/sakura\/60/);
      assert.ok(env.svc.log.find({ host: 'media', path: '/media/user/sakura/60' }).length > 0, 'avatar fetched');

      const kenji = page.locator('.friends-block-element', { hasText: 'kenji' });
      await kenji.locator('text=3 уровень').waitFor();
      await kenji.locator('button:text-is("Принять")').click();
      await kenji.locator('button:text-is("Заявка принята")').waitFor();
      assert.equal(env.svc.social.status('demo', 'kenji'), 'friend');
      await waitFor(async () => JSON.parse((await files())['users.json'] ?? '[]').length === 2);

      await page.fill('.search_input', 'sak');
      await page.waitForSelector('.search_loader');
      await page.locator('.index-block-content .friends-block-element', { hasText: 'sakura' }).click();
      await page.waitForSelector('.profile-avatar-block-info-username:has-text("sakura")');
      await page.waitForSelector('button:text-is("Удалить из друзей")');
      await page.waitForSelector('.profile-element-main-info-plays:has-text("смотрит Фрирен")');
      assert.equal(await page.locator('.profile-banner-change-input').count(), 0);
    });
  });
});

describe('own profile', () => {
  it('a 1000 x 500 avatar goes up as a 250 x 250 PNG, a banner as chosen; the level card opens the game', () =>
    env.withApp({ storage: sessionTokens(env.svc).storage }, async ({ page }) => {
      await userShown(page, 'demo');
      await page.hover('.navigation');
      await page.click('.nav-user-name');
      await page.waitForSelector('text=это ваше имя пользователя');
      await page.mouse.move(900, 600);
      assert.equal(env.svc.log.find({ path: '/users/info/demo' }).length, 0);
      assert.equal(await page.locator('.profile-avatar-block-info-buttons button').count(), 0);
      assert.equal(await page.textContent('.profile-card-right'), '12');

      const wide = png(1000, 500);
      await page.setInputFiles('.profile-avatar-change-input', { name: 'me.png', mimeType: 'image/png', buffer: wide });
      await waitFor(() => env.svc.social.uploads.has('avatar:demo'));
      const avatar = env.svc.social.uploads.get('avatar:demo');
      assert.equal(avatar.type, 'image/png');
      assert.deepEqual(pngSize(avatar.bytes), [250, 250]);

      await page.setInputFiles('.profile-banner-change-input:not(.profile-avatar-change-input)', { name: 'b.png', mimeType: 'image/png', buffer: wide });
      await waitFor(() => env.svc.social.uploads.has('banner:demo'));
      assert.deepEqual(env.svc.social.uploads.get('banner:demo').bytes, wide);

      await page.click('.profile-card');
      await waitFor(() => page.evaluate(() => !document.querySelector('.profile-block')));
    }));
});
