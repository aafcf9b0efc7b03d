import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import WebSocket from 'ws';

import { start } from './main.mjs';

let svc;
before(async () => {
  svc = await start({ ephemeral: true });
});
after(() => svc.close());
// Every test starts from the demo relations: demo and sakura friends, kenji asking demo.
beforeEach(() => {
  svc.social.friends.clear();
  svc.social.requests = [];
  svc.social.presence.clear();
  svc.social.uploads.clear();
  svc.social.seeded = false;
});

const as = (username) => {
  const { accessToken } = svc.auth.tokensFor(username);
  const call = async (method, path, body, host = 'main') => {
    const res = await fetch(svc.urls[host] + path, { method, headers: { Authorization: `Bearer ${accessToken}` }, body });
    const type = res.headers.get('content-type') ?? '';
    return { status: res.status, body: type.includes('json') ? await res.json() : Buffer.from(await res.arrayBuffer()), type };
  };
  return { accessToken, get: (p, host) => call('GET', p, undefined, host), put: (p) => call('PUT', p), del: (p) => call('DELETE', p), post: (p, b) => call('POST', p, b) };
};

describe('friends and requests', () => {
  test('a request, its acceptance and a removal walk the status through every value', async () => {
    const demo = as('demo');
    const kenji = as('kenji');
    assert.equal((await demo.get('/users/friends/status/kenji')).body, 'received');
    assert.equal((await kenji.get('/users/friends/status/demo')).body, 'sended');
    assert.deepEqual((await demo.get('/users/friends/requests/received?size=5&page=0')).body.map((r) => r.sender.username), ['kenji']);
    // Asking again while the request is open changes nothing.
    assert.equal((await kenji.put('/users/friends/requests/demo')).status, 200);
    assert.equal(svc.social.requests.length, 1);

    assert.deepEqual((await demo.put('/users/friends/requests/kenji')).body, { status: 'friend' });
    assert.equal((await kenji.get('/users/friends/status/demo')).body, 'friend');
    assert.deepEqual((await demo.get('/users/friends/requests/received?size=5&page=0')).body, []);
    const mine = (await demo.get('/users/friends/my?size=5&page=0')).body;
    assert.equal(mine.count, 2);
    assert.deepEqual(mine.content.map((i) => i.target), [
      { id: svc.data.users[2].id, username: 'kenji', level: 3 },
      { id: svc.data.users[1].id, username: 'sakura', level: 31 },
    ]);
    assert.equal((await demo.put('/users/friends/requests/kenji')).status, 409);

    assert.equal((await kenji.del('/users/friends/demo')).status, 200);
    assert.equal((await demo.get('/users/friends/status/kenji')).body, 'none');
    assert.equal((await demo.del('/users/friends/kenji')).status, 404);
  });

  test('unknown users, oneself and signed-out calls are refused', async () => {
    const demo = as('demo');
    for (const path of ['/users/friends/status/nobody', '/users/info/nobody']) assert.equal((await demo.get(path)).status, 404);
    assert.equal((await demo.put('/users/friends/requests/nobody')).status, 404);
    assert.equal((await demo.put('/users/friends/requests/demo')).status, 400);
    assert.equal((await fetch(svc.urls.main + '/users/friends/my?size=5&page=0')).status, 401);
  });

  test('friends come in pages of the asked size with the total count', async () => {
    for (const n of ['kenji', 'blocked']) svc.social.befriend('demo', n);
    svc.social.seeded = true;
    const demo = as('demo');
    const page = async (n) => (await demo.get(`/users/friends/my?size=2&page=${n}`)).body;
    assert.deepEqual((await page(0)).content.map((i) => i.target.username), ['blocked', 'kenji']);
    assert.deepEqual(await page(1), { content: [], count: 2 });
  });
});

describe('search, profiles and presence', () => {
  test('search matches part of a name in any case; the text is one decoded segment', async () => {
    const demo = as('demo');
    assert.deepEqual((await demo.get('/app2/users/search/KEN')).body.content.map((u) => u.username), ['kenji']);
    assert.deepEqual((await demo.get('/app2/users/search/a%2Fb')).body, { content: [] });
    const info = (await demo.get('/users/info/sakura', 'mirror')).body;
    assert.deepEqual(Object.keys(info).sort(), ['id', 'level', 'username']);
  });

  test('viewing data from the events socket becomes presence; names split at literal commas', async () => {
    const sakura = as('sakura');
    const ws = new WebSocket(svc.urls.main.replace('http', 'ws') + '/events/ws/connect', { headers: { Authorization: `Bearer ${sakura.accessToken}` } });
    await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
    ws.send('not json');
    ws.send(JSON.stringify({ key: 'send_watch_data', value: { anime_id: 4, episode: 2, translation: 'AniDub', time: 61, agent: 'Desktop App', anime_title: 'Фрирен' } }));
    const t0 = Date.now() / 1000;
    await new Promise((resolve) => {
      const wait = () => (svc.social.presence.has('sakura') ? resolve() : setTimeout(wait, 10));
      wait();
    });
    ws.close();
    svc.social.presence.set('a,b', { username: 'a,b', updated_at: '5' });

    const list = (await as('demo').get('/events/presense?users=sakura,a%2Cb,nobody')).body;
    assert.equal(list.length, 2);
    const [p, odd] = list;
    assert.deepEqual({ ...p, updated_at: 0 }, { username: 'sakura', updated_at: 0, anime_id: 4, anime_title: 'Фрирен', episode: 2, translation: 'AniDub', time: 61 });
    assert.ok(Math.abs(p.updated_at - t0) < 5);
    assert.equal(odd.username, 'a,b');
  });
});

describe('uploads and user pictures', () => {
  const form = (field, blob) => {
    const f = new FormData();
    f.append(field, blob, 'pic');
    return f;
  };
  const png = new Blob([Buffer.from('89504e470d0a1a0a', 'hex')], { type: 'image/png' });

  test('an uploaded avatar or banner is what the media host serves for that user', async () => {
    const demo = as('demo');
    assert.match((await demo.get('/media/user/demo/60', 'media')).type, /svg/);
    assert.equal((await demo.post('/media/a/upload/avatar', form('upload', png))).status, 200);
    const served = await demo.get('/media/user/demo/60', 'media');
    assert.equal(served.type, 'image/png');
    assert.deepEqual(served.body, Buffer.from('89504e470d0a1a0a', 'hex'));
    assert.match((await demo.get('/media/userbanner/demo', 'media')).type, /svg/);
    assert.equal((await demo.post('/media/a/upload/banner', form('upload', png))).status, 200);
    assert.equal((await demo.get('/media/userbanner/demo', 'media')).type, 'image/png');
    assert.equal((await demo.get('/media/userbanner/nobody', 'media')).status, 404);
  });

  test('bad uploads are refused', async () => {
    const demo = as('demo');
    const cases = [
      ['/media/a/upload/poster', form('upload', png), 400],
      ['/media/a/upload/avatar', form('file', png), 400],
      ['/media/a/upload/avatar', form('upload', new Blob(['x'], { type: 'text/plain' })), 415],
      ['/media/a/upload/avatar', 'plain text', 400],
    ];
    for (const [path, body, status] of cases) assert.equal((await demo.post(path, body)).status, status, `${path} ${status}`);
    assert.equal(svc.social.uploads.size, 0);
  });
});
