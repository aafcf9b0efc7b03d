import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';

import { start } from './main.mjs';

let svc;
before(async () => {
  svc = await start({ ephemeral: true });
});
after(() => svc.close());

// A member's connection that keeps every frame and can wait for the next matching one.
async function join(username, key, { token } = {}) {
  const access = token ?? svc.auth.tokensFor(username).accessToken;
  const ws = new WebSocket(`${svc.urls.main.replace('http', 'ws')}/ws3/connect?subs=hub_${encodeURIComponent(key)}`, {
    headers: { Authorization: `Bearer ${access}` },
  });
  const frames = [];
  const waiting = [];
  ws.on('message', (d) => {
    const f = JSON.parse(d.toString('utf8'));
    frames.push(f);
    for (const w of [...waiting]) if (w.match(f)) waiting.splice(waiting.indexOf(w), 1) && w.resolve(f);
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('unexpected-response', (_, res) => reject(new Error(`status ${res.statusCode}`)));
    ws.once('error', reject);
  });
  const next = (match) =>
    new Promise((resolve) => {
      const seen = frames.find((f) => !f.taken && match(f));
      if (seen) return resolve(seen);
      waiting.push({ match, resolve });
    }).then((f) => ((f.taken = true), f));
  return {
    ws,
    frames,
    next,
    state: (check = () => true) => next((f) => f.key === 'hub_info' && check(f.value)).then((f) => f.value),
    send: (key, value) => ws.send(JSON.stringify({ key, value })),
    close: () => new Promise((r) => (ws.once('close', r), ws.close())),
  };
}

describe('shared-viewing hub', () => {
  test('the first member owns the hub; reports reach every member as hub states', async () => {
    const demo = await join('demo', '1734000000000');
    assert.deepEqual(await demo.state(), { owner: 'demo', users: [{ username: 'demo', watch_data: { time: 0, is_paused: true } }] });
    const sakura = await join('sakura', '1734000000000');
    assert.deepEqual((await demo.state((s) => s.users.length === 2)).owner, 'demo');

    const watch_data = { is_paused: false, time: 42, episode: 3, anime_id: 7, translation: 'Студия А', extra: 'x' };
    demo.send('send_my_data', { key: '1734000000000', watch_data });
    const seen = await sakura.state((s) => s.users[0].watch_data.time === 42);
    assert.deepEqual(seen.users[0].watch_data, { is_paused: false, time: 42, episode: 3, anime_id: 7, translation: 'Студия А' });
    // A report naming another hub changes nothing here.
    demo.send('send_my_data', { key: 'other', watch_data: { time: 99 } });
    demo.send('send_my_data', { key: '1734000000000', watch_data: { time: 43 } });
    await sakura.state((s) => s.users[0].watch_data.time === 43);
    assert.ok(!sakura.frames.some((f) => f.value.users?.[0].watch_data.time === 99));
    await Promise.all([demo.close(), sakura.close()]);
  });

  test('chat lines are numbered and sent to every member, the author too; blank and foreign lines are not', async () => {
    const key = '3c6b9e21-d05f-4b7a-9e3c-51d8f06a2b94';
    const demo = await join('demo', key);
    const kenji = await join('kenji', key);
    demo.send('send_chat_message', { hub_key: key, text: '   ' });
    demo.send('send_chat_message', { hub_key: 'elsewhere', text: 'не сюда' });
    demo.send('send_chat_message', { hub_key: key, text: 'привет' });
    kenji.send('send_chat_message', { hub_key: key, text: 'хай' });
    const isChat = (f) => f.key === 'hub_message';
    const lines = [await kenji.next(isChat), await kenji.next(isChat)].map((f) => f.value);
    assert.deepEqual(lines, [
      { ID: 1, user_name: 'demo', text: 'привет' },
      { ID: 2, user_name: 'kenji', text: 'хай' },
    ]);
    assert.deepEqual((await demo.next(isChat)).value, lines[0]);
    await Promise.all([demo.close(), kenji.close()]);
  });

  test('when the owner leaves, the member who joined next owns the hub; a second tab of a user is one member', async () => {
    const key = 'handover';
    const demo = await join('demo', key);
    const sakura = await join('sakura', key);
    const sakura2 = await join('sakura', key);
    const kenji = await join('kenji', key);
    assert.deepEqual((await kenji.state()).users.map((u) => u.username), ['demo', 'sakura', 'kenji']);
    await demo.close();
    assert.deepEqual(await kenji.state((s) => s.users.length === 2).then((s) => s.owner), 'sakura');
    await sakura.close();
    await new Promise((r) => setTimeout(r, 50));
    assert.equal(svc.hubs.state(key).owner, 'sakura');
    await Promise.all([sakura2.close(), kenji.close()]);
    assert.equal(svc.hubs.state(key), undefined);
  });

  test('joining wants a signed-in user and a hub key', async () => {
    await assert.rejects(join('demo', 'k', { token: 'nope' }), /status 401/);
    const ws = new WebSocket(`${svc.urls.main.replace('http', 'ws')}/ws3/connect?subs=events`, {
      headers: { Authorization: `Bearer ${svc.auth.tokensFor('demo').accessToken}` },
    });
    const status = await new Promise((r) => ws.once('unexpected-response', (_, res) => r(res.statusCode)));
    assert.equal(status, 400);
  });
});
