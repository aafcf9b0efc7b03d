// The REST client against the fake service: failover across hosts, the headers of every
// request, token renewal, and what users/me's failures do.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { after, afterEach, before, describe, it } from 'node:test';

import { start } from '../fake-service/main.mjs';
import { buildFrontend, launch, serve, signedInUser, storedToken, tokenStorage } from './harness.mjs';
import { openAppWith, sessionTokens, waitFor } from './service.mjs';

const profile = JSON.parse(readFileSync(new URL('../../config/settings.json', import.meta.url), 'utf8')).local;

let dist, server, chromium, svc;
before(async () => {
  dist = buildFrontend();
  server = await serve(dist);
  chromium = await launch();
  svc = await start({ ephemeral: true });
});
after(async () => {
  await chromium?.close();
  server?.close();
  await svc?.close();
  if (dist) rmSync(dist, { recursive: true, force: true });
});
afterEach(() => {
  svc.faults.clear();
  svc.log.clear();
});

const cached = { 'userinfo.json': JSON.stringify(signedInUser) };

async function withApp(options, fn) {
  const app = await openAppWith(chromium.browser, server.url, svc, options);
  try {
    await fn(app);
  } finally {
    await app.close();
  }
}

// The API requests (no preflights, no connection info) in arrival order.
const API = ['main', 'reserve', 'mirror'];
const apiRequests = (filter = {}) =>
  svc.log.find(filter).filter((e) => API.includes(e.host) && e.method !== 'OPTIONS' && e.path !== '/i' && !e.upgrade);
const hostsOf = (entries) => entries.map((e) => e.host);
const workingHost = (page) => page.evaluate(() => localStorage.getItem('working_host'));

const userShown = (page, name) =>
  page.waitForFunction((n) => document.querySelector('.nav-user-name')?.textContent === n, name);

async function signInByPassword(page, username, password) {
  await page.fill('input[name="username"]', username);
  await page.fill('input[name="password"]', password);
  await page.click('.auth-enter-button');
}

describe('host failover', () => {
  it('a 502 on main moves the request and every later one to reserve', async () => {
    svc.faults.add({ host: 'main', path: '/users/me', status: 502, times: 1 });
    const { storage } = sessionTokens(svc);
    await withApp({ storage }, async ({ page }) => {
      await userShown(page, 'demo');
      assert.deepEqual(hostsOf(apiRequests({ path: '/users/me' })), ['main', 'reserve']);
      assert.equal(await workingHost(page), `${profile.apiHosts.reserve}/`);

      // A later request starts on reserve: sign out and in again.
      await page.hover('.navigation');
      await page.click('.nav-user-logout');
      await signInByPassword(page, 'sakura', 'sakura-pass');
      await userShown(page, 'sakura');
      assert.deepEqual(hostsOf(apiRequests({ path: '/app2/auth/login' })), ['reserve']);
      assert.deepEqual(hostsOf(apiRequests({ path: '/users/me' })), ['main', 'reserve', 'reserve']);
      // The connection info always asks the main host.
      assert.deepEqual(hostsOf(svc.log.find({ method: 'GET', path: '/i' })), ['main', 'main']);
    });
  });

  it('five failures wait 500, 1000, 1500 and 2000 ms, walk the hosts and reach the caller', async () => {
    for (const host of ['main', 'reserve', 'mirror']) svc.faults.add({ host, path: '/users/me', drop: true });
    const { storage } = sessionTokens(svc);
    await withApp({ storage, files: cached }, async ({ page }) => {
      await page.waitForSelector('.navigation');
      const tries = await waitFor(() => {
        const t = apiRequests({ path: '/users/me' });
        return t.length === 5 && t;
      });
      assert.deepEqual(hostsOf(tries), ['main', 'reserve', 'mirror', 'main', 'reserve']);
      const gaps = tries.slice(1).map((t, i) => t.time - tries[i].time);
      gaps.forEach((gap, i) => assert.ok(gap >= 500 * (i + 1) - 20, `wait ${i + 1} was ${gap} ms`));
      // The failure reached the caller: the cached user stays, nothing tries again.
      await page.waitForTimeout(2600);
      assert.equal(apiRequests({ path: '/users/me' }).length, 5);
      assert.equal(await page.textContent('.nav-user-name'), signedInUser.username);
    });
  });

  it('a 404 reaches the caller at once and leaves the host alone', async () => {
    svc.faults.add({ host: 'main', path: '/users/me', status: 404 });
    const { storage } = sessionTokens(svc);
    await withApp({ storage, files: cached }, async ({ page }) => {
      await page.waitForSelector('.navigation');
      await waitFor(() => apiRequests({ path: '/users/me' }).length === 1);
      await page.waitForTimeout(800);
      assert.deepEqual(hostsOf(apiRequests({ path: '/users/me' })), ['main']);
      assert.deepEqual([...new Set(hostsOf(apiRequests()))], ['main']);
      assert.ok([null, `${profile.apiHosts.main}/`].includes(await workingHost(page)));
    });
  });
});

describe('request headers', () => {
  it('every API request carries the client tag and the bearer token; the connection info carries neither', async () => {
    const { storage, accessToken } = sessionTokens(svc);
    await withApp({ storage }, async ({ page }) => {
      await userShown(page, 'demo');
      const requests = apiRequests();
      assert.ok(requests.length >= 1);
      for (const r of requests) {
        assert.equal(r.headers['morvale-from'], 'desktop/win/1.0.0', r.path);
        assert.equal(r.headers.authorization, `Bearer ${accessToken}`, r.path);
      }
      const [info] = svc.log.find({ method: 'GET', path: '/i' });
      assert.equal(info.headers.authorization, undefined);
      assert.equal(info.headers['morvale-from'], undefined);
    });
  });
});

describe('token renewal', () => {
  const renewals = () => svc.log.find({ method: 'POST' }).map((e) => [e.path, JSON.parse(e.body).refreshToken]);

  it('no access token and no refresh time: both renewals, then users/me with the new access token', async () => {
    const { refreshToken } = svc.auth.tokensFor('kenji');
    await withApp({ storage: tokenStorage({ refresh: refreshToken }) }, async ({ page }) => {
      await userShown(page, 'kenji');
      assert.deepEqual(renewals(), [
        ['/users/auth/refresh', refreshToken],
        ['/users/auth/access', refreshToken],
      ]);
      const access = await storedToken(page, 'access');
      assert.equal(apiRequests({ path: '/users/me' })[0].headers.authorization, `Bearer ${access}`);
      // The pair was renewed: the refresh time is back, so the next request renews nothing.
      assert.match(await storedToken(page, 'refreshTime'), /^\d+$/);
    });
  });

  it('refresh time present: only a new access token', async () => {
    const { refreshToken } = svc.auth.tokensFor('kenji');
    await withApp({ storage: tokenStorage({ refresh: refreshToken, refreshTime: String(Date.now()) }) }, async ({ page }) => {
      await userShown(page, 'kenji');
      assert.deepEqual(renewals(), [['/users/auth/access', refreshToken]]);
    });
  });
});

describe('users/me failures', () => {
  it('403 signs out and clears the three tokens', async () => {
    const { storage } = sessionTokens(svc, 'blocked');
    await withApp({ storage, files: cached }, async ({ page }) => {
      await page.waitForSelector('.auth_container');
      const copies = await page.evaluate(() => ['access', 'refresh', 'refreshTime'].map((n) => localStorage.getItem(n + 'auth_token')));
      for (const copy of copies) assert.equal(copy?.split(':')[0], '');
    });
  });

  it('401 keeps the cached user and the tokens', async () => {
    const { refreshToken } = svc.auth.tokensFor('demo');
    const storage = tokenStorage({ access: 'unknown-token', refresh: refreshToken, refreshTime: String(Date.now()) });
    await withApp({ storage, files: cached }, async ({ page }) => {
      await page.waitForSelector('.navigation');
      await waitFor(() => apiRequests({ path: '/users/me' }).length === 1);
      await page.waitForTimeout(500);
      assert.equal(await page.textContent('.nav-user-name'), signedInUser.username);
      assert.equal(await storedToken(page, 'refresh'), refreshToken);
    });
  });
});
