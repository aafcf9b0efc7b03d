import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { start } from './main.mjs';

let svc;
before(async () => {
  svc = await start({ ephemeral: true });
});
after(() => svc.close());

const post = (path, body, token) =>
  fetch(svc.urls.main + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
const change = (body, token) => post('/app2/users/update/password', body, token);

describe('password change', () => {
  test('a signed-in user changes the password; the old one stops signing in', async () => {
    const { accessToken } = svc.auth.tokensFor('kenji');
    const res = await change({ password: 'new-kenji-8' }, accessToken);
    assert.equal(res.status, 200);
    assert.equal((await post('/app2/auth/login', { username: 'kenji', password: 'kenji-pass' })).status, 401);
    assert.equal((await post('/app2/auth/login', { username: 'kenji', password: 'new-kenji-8' })).status, 200);
  });

  test('refused without a good token, and for a password the service does not take', async () => {
    assert.equal((await change({ password: 'whatever123' })).status, 401);
    assert.equal((await change({ password: 'whatever123' }, svc.auth.tokensFor('blocked').accessToken)).status, 403);
    const { accessToken } = svc.auth.tokensFor('sakura');
    for (const body of [{}, { password: 12345678 }, { password: 'short' }, { password: 'has space in' }]) {
      const res = await change(body, accessToken);
      assert.equal(res.status, 400, JSON.stringify(body));
      assert.equal((await res.json()).status, 400);
    }
    assert.equal((await post('/app2/auth/login', { username: 'sakura', password: 'sakura-pass' })).status, 200);
  });
});
