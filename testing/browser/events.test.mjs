// The events socket against the fake service, opened by the stand-in's Node client with
// the headers the page gives, as the shell's client does.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { serviceSuite, userShown } from './common.mjs';
import { sessionTokens, waitFor } from './service.mjs';

const env = serviceSuite();
const upgrades = () => env.svc.log.find({ path: '/events/ws/connect' }).filter((e) => e.upgrade);
const connected = (n = 1) => waitFor(() => env.svc.events.connections.length === n, { timeout: 15_000 });
const gaps = (entries) => entries.slice(1).map((e, i) => e.time - entries[i].time);

describe('events socket', () => {
  it('connects to the main host with the bearer token and the client tag', () => {
    const { storage, accessToken } = sessionTokens(env.svc, 'demo');
    return env.withApp({ storage }, async () => {
      await connected();
      const [up] = upgrades();
      assert.equal(up.host, 'main');
      assert.equal(up.headers.authorization, `Bearer ${accessToken}`);
      assert.equal(up.headers['morvale-from'], 'desktop/win/1.0.0');
      assert.equal(env.svc.events.connections[0].username, 'demo');
    });
  });

  it('a refused upgrade is tried again every 3 s', () => {
    env.svc.faults.add({ host: 'main', path: '/events/ws/connect', status: 503, times: 2 });
    return env.withApp({ storage: sessionTokens(env.svc).storage }, async () => {
      await connected();
      const tries = upgrades();
      assert.equal(tries.length, 3);
      for (const gap of gaps(tries)) assert.ok(gap >= 2950, `retried after ${gap} ms`);
    });
  });

  it('a dropped connection and a Close from the server both reconnect after 3 s', () =>
    env.withApp({ storage: sessionTokens(env.svc).storage }, async () => {
      await connected();
      for (const end of [() => env.svc.events.dropAll(), () => env.svc.events.closeAll(1001, 'going away')]) {
        const before = upgrades().length;
        const ended = Date.now();
        end();
        await waitFor(() => upgrades().length === before + 1, { timeout: 8000 });
        assert.ok(Date.now() - ended >= 2950);
        await connected();
      }
    }));

  it('a Text frame holding "error" changes nothing', () =>
    env.withApp({ storage: sessionTokens(env.svc).storage }, async ({ page }) => {
      await connected();
      env.svc.events.closed.length = 0;
      env.svc.events.broadcast('{"error":"something went wrong"}');
      await page.waitForTimeout(3600);
      assert.equal(upgrades().length, 1);
      assert.deepEqual(env.svc.events.closed, []);
    }));

  it('sign-out closes it with 1000; the next user gets a socket of their own', () =>
    env.withApp({ storage: sessionTokens(env.svc, 'demo').storage }, async ({ page }) => {
      await connected();
      env.svc.events.closed.length = 0;
      await page.hover('.navigation');
      await page.click('.nav-user-logout');
      await connected(0);
      assert.deepEqual(env.svc.events.closed, [{ username: 'demo', code: 1000, reason: 'Disconnected by client' }]);
      // The echo of that close does not bring it back.
      await page.waitForTimeout(3500);
      assert.equal(upgrades().length, 1);

      await page.fill('input[name="username"]', 'kenji');
      await page.fill('input[name="password"]', 'kenji-pass');
      await page.click('.auth-enter-button');
      await userShown(page, 'kenji');
      await connected();
      assert.equal(env.svc.events.connections[0].username, 'kenji');
    }));
});
