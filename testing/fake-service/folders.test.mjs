import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { start } from './main.mjs';

let svc;
before(async () => {
  svc = await start({ ephemeral: true });
});
after(() => svc.close());

const as = (username) => {
  const { accessToken } = svc.auth.tokensFor(username);
  const call = async (method, path) => {
    const res = await fetch(svc.urls.main + path, { method, headers: { Authorization: `Bearer ${accessToken}` } });
    return { status: res.status, body: await res.json().catch(() => null) };
  };
  return { get: (p) => call('GET', p), put: (p) => call('PUT', p), del: (p) => call('DELETE', p) };
};
const seg = encodeURIComponent;
const titles = (list) => list.map((f) => f.title);

describe('folders', () => {
  test('a new user has the default folders; asking for a folder makes it once', async () => {
    const kenji = as('kenji');
    assert.equal((await fetch(`${svc.urls.main}/folders/my`)).status, 401);
    assert.deepEqual(titles((await kenji.get('/folders/my')).body), ['Буду смотреть', 'Просмотрено', 'Заброшено']);
    const name = 'Вечер / выходные';
    const made = (await kenji.get(`/folders/${seg(name)}`)).body;
    assert.equal(made.title, name);
    assert.ok(!Number.isNaN(Date.parse(made.createdDate)));
    await kenji.get(`/folders/${seg(name)}`);
    assert.deepEqual(titles((await kenji.get('/folders/my')).body), ['Буду смотреть', 'Просмотрено', 'Заброшено', name]);
  });

  test('items come in pages with the folder count; rename, empty and delete', async () => {
    const sakura = as('sakura');
    const ids = svc.data.titles.slice(0, 12).map((t) => t.id);
    for (const id of ids) assert.equal((await sakura.put(`/folders/${seg('Буду смотреть')}/items/${id}`)).status, 200);
    assert.equal((await sakura.put(`/folders/${seg('Буду смотреть')}/items/999999`)).status, 404);
    const path = `/folders/${seg('Буду смотреть')}/items?page=`;
    const [p0, p1] = [(await sakura.get(path + 0)).body, (await sakura.get(path + 1)).body];
    assert.equal(p0.count, 12);
    assert.deepEqual([...p0.items, ...p1.items].map((i) => i.anime.id), ids);
    assert.ok(p0.items[0].anime.titles.russian);

    await sakura.get(`/folders/${seg('Старое имя')}`);
    assert.equal((await sakura.put(`/folders/${seg('Старое имя')}/${seg('Буду смотреть')}`)).status, 409);
    assert.equal((await sakura.put(`/folders/${seg('Старое имя')}/${seg('Новое/имя')}`)).status, 200);
    assert.ok(titles((await sakura.get('/folders/my')).body).includes('Новое/имя'));

    assert.equal((await sakura.del(`/folders/${seg('Буду смотреть')}?truncate=true`)).status, 200);
    assert.equal((await sakura.get(path + 0)).body.count, 0);
    assert.equal((await sakura.del(`/folders/${seg('Новое/имя')}?truncate=false`)).status, 200);
    assert.equal((await sakura.del(`/folders/${seg('Новое/имя')}?truncate=false`)).status, 404);
    assert.ok(!titles((await sakura.get('/folders/my')).body).includes('Новое/имя'));
  });
});

describe('saves', () => {
  test('history is newest first; recently watched lists each title once', async () => {
    const save = (ID, anime_id, number, seq) => ({ ID, anime_id, episode: { anime_id, number }, translation: 'T', time: 5, duration: 10, seq });
    svc.data.saves.set('kenji', [save(1, 4, 1, 1), save(2, 1, 1, 2), save(3, 4, 2, 3)]);
    const kenji = as('kenji');
    const history = (await kenji.get('/episodes/saves/history')).body;
    assert.deepEqual(history.map((s) => s.ID), [3, 2, 1]);
    assert.deepEqual(Object.keys(history[0]).sort(), ['ID', 'anime_id', 'duration', 'episode', 'time', 'translation']);
    assert.deepEqual((await kenji.get('/episodes/saves/recently')).body, [4, 1]);
    assert.deepEqual((await kenji.get('/episodes/saves/anime/4?size=1')).body.map((s) => s.ID), [3]);
  });
});
