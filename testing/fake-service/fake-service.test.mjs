import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';

import { start } from './main.mjs';
import { Router, matchPattern } from './router.mjs';

let svc;
before(async () => {
  svc = await start({ ephemeral: true });
});
after(() => svc.close());

const api = (host = 'main') => svc.urls[host];
const get = (path, headers = {}, host = 'main') => fetch(api(host) + path, { headers });
const post = (path, body, headers = {}, host = 'main') =>
  fetch(api(host) + path, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) });
const bearer = (t) => ({ Authorization: `Bearer ${t}` });

describe('CORS', () => {
  test('preflights name the asking origin and allow the client headers and methods', async () => {
    for (const origin of ['app://localhost', 'http://127.0.0.1:5173']) {
      const res = await fetch(api('reserve') + '/users/me', {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'PUT', 'Access-Control-Request-Headers': 'authorization,morvale-from,content-type' },
      });
      assert.equal(res.status, 204);
      assert.equal(res.headers.get('access-control-allow-origin'), origin);
      const allowed = res.headers.get('access-control-allow-headers').toLowerCase();
      for (const h of ['authorization', 'morvale-from', 'content-type']) assert.ok(allowed.includes(h), allowed);
      assert.equal(res.headers.get('access-control-allow-methods'), 'GET, POST, PUT, DELETE');
    }
    // Preflights never meet a fault switch; the answers of the real requests carry the header too.
    svc.faults.add({ host: 'main', path: '/i', status: 500, times: 1 });
    assert.equal((await fetch(api() + '/i', { method: 'OPTIONS', headers: { Origin: 'app://localhost' } })).status, 204);
    const res = await get('/i', { Origin: 'app://localhost' });
    assert.equal(res.status, 500);
    assert.equal(res.headers.get('access-control-allow-origin'), 'app://localhost');
  });
});

describe('routing on the raw path', () => {
  test('segments split before decoding: an encoded slash stays inside its segment', () => {
    assert.deepEqual(matchPattern('/users/info/:name', '/users/info/a%2Fb'), { name: 'a%2Fb' });
    assert.equal(matchPattern('/users/info/:name', '/users/info/a/b'), null);
    const r = new Router().get('/users/info/:name', () => 'x');
    assert.deepEqual(r.match('GET', '/users/info/%D0%BA%D0%BE%D1%82%2F1').params, { name: 'кот/1' });
    assert.deepEqual(r.match('POST', '/users/info/x'), { methodNotAllowed: true });
    assert.deepEqual(matchPattern('/a/*', '/a/b/c'), { '*': 'b/c' });
  });

  test('the API hosts answer alike and keep the raw form in the log', async () => {
    svc.log.clear();
    assert.equal((await (await get('/episodes/anime/1%32', {}, 'mirror')).json()).length, 12);
    assert.equal((await get('/episodes%2Fanime/12')).status, 404);
    assert.equal((await fetch(api() + '/users/me', { method: 'PUT' })).status, 405);
    assert.deepEqual(
      svc.log.find({ host: 'mirror' }).map((e) => e.path),
      ['/episodes/anime/1%32'],
    );
  });
});

describe('sign-in and bearer tokens', () => {
  test('users/me needs a known bearer token; a blocked user is refused with 403', async () => {
    assert.equal((await get('/users/me')).status, 401);
    assert.equal((await get('/users/me', bearer('acc_nope'))).status, 401);
    assert.equal((await get('/users/me', { Authorization: 'Basic abc' })).status, 401);
    assert.equal((await get('/users/me', bearer(svc.auth.tokensFor('blocked').accessToken))).status, 403);

    const me = await (await get('/users/me', bearer(svc.auth.tokensFor('sakura').accessToken), 'reserve')).json();
    assert.equal(me.username, 'sakura');
    assert.match(me.id, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    assert.equal(me.password, undefined);
  });

  test('password sign-in, renewal and access renewal', async () => {
    assert.equal((await post('/app2/auth/login', { username: 'demo', password: 'wrong' })).status, 401);
    const pair = await (await post('/app2/auth/login', { username: 'demo', password: 'demo12345' })).json();
    assert.equal((await get('/users/me', bearer(pair.accessToken))).status, 200);

    const access = await (await post('/users/auth/access', { refreshToken: pair.refreshToken })).json();
    assert.deepEqual(Object.keys(access), ['accessToken']);
    assert.equal((await get('/users/me', bearer(access.accessToken))).status, 200);

    const renewed = await post('/users/auth/refresh', { refreshToken: pair.refreshToken });
    assert.equal(renewed.status, 200);
    const next = await renewed.json();
    assert.ok(next.accessToken && next.refreshToken);
    // The renewal used the old refresh token up.
    assert.equal((await post('/users/auth/refresh', { refreshToken: pair.refreshToken })).status, 401);
    assert.equal((await post('/users/auth/access', { refreshToken: 'ref_unknown' })).status, 401);
  });

  test('e-mail code sign-in: the code is sent, works once, and shows in the control log', async () => {
    assert.equal((await post('/app2/auth/email/send', { email: 'no-at-sign', redirect: 'x' })).status, 400);
    const sent = await post('/app2/auth/email/send', { email: 'kenji@example.test', redirect: 'http://127.0.0.1/auth/email' });
    assert.equal(sent.status, 200);
    const mail = await (await get('/__fake/mail', {}, 'mirror')).json();
    const { code } = mail.findLast((m) => m.email === 'kenji@example.test');
    assert.match(code, /^\d{6}$/);

    const pair = await (await post('/app2/auth/email/login', { code })).json();
    assert.equal((await (await get('/users/me', bearer(pair.accessToken))).json()).username, 'kenji');
    assert.equal((await post('/app2/auth/email/login', { code })).status, 401);
  });
});

describe('request log', () => {
  test('keeps method, raw path and query and headers, in-process and over HTTP', async () => {
    await fetch(api('reserve') + '/__fake/log', { method: 'DELETE' });
    await get('/anime/search?keyword=%D0%90%20b%26c&limit=10&page=0', { 'MorVale-From': 'desktop/win/1.0.0' }, 'reserve');
    await post('/app2/auth/login', { username: 'demo', password: 'x' }, {}, 'reserve');

    const [search, login] = svc.log.find({ host: 'reserve' });
    assert.equal(search.method, 'GET');
    assert.equal(search.path, '/anime/search');
    assert.equal(search.query, 'keyword=%D0%90%20b%26c&limit=10&page=0');
    assert.equal(search.headers['morvale-from'], 'desktop/win/1.0.0');
    assert.equal(login.method, 'POST');
    assert.deepEqual(JSON.parse(login.body), { username: 'demo', password: 'x' });

    const overHttp = await (await get('/__fake/log?host=reserve&method=POST', {}, 'fonts')).json();
    assert.deepEqual(overHttp.map((e) => e.path), ['/app2/auth/login']);
    // Control requests are not logged themselves.
    assert.ok(svc.log.entries.every((e) => !e.path.startsWith('/__fake')));
  });
});

describe('fault switches', () => {
  test('a status on one host and route leaves other hosts and routes alone; the newest switch wins', async () => {
    svc.faults.add({ host: 'main', path: '/anime/filter', status: 502 });
    try {
      assert.equal((await get('/anime/filter?size=1')).status, 502);
      assert.equal((await get('/anime/filter?size=1', {}, 'reserve')).status, 200);
      assert.equal((await get('/i')).status, 200);
      const newer = svc.faults.add({ host: 'main', path: '/anime/:what', status: 404, times: 1 });
      assert.equal((await get('/anime/filter?size=1')).status, 404);
      assert.equal((await get('/anime/filter?size=1')).status, 502);
      assert.equal(newer.hits, 1);
    } finally {
      svc.faults.clear();
    }
  });

  test('each kind of switch, set over HTTP', async () => {
    const set = async (rule) => {
      const res = await fetch(api('reserve') + '/__fake/faults', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(rule) });
      assert.equal(res.status, 201);
      return res.json();
    };
    try {
      await set({ path: '/users/me', status: 404, times: 1 });
      await set({ path: '/episodes/anime/:id', drop: true });
      await set({ path: '/i', delayMs: 300 });
      await set({ path: '/anime/ids', method: 'GET', status: 500, body: { message: 'down' } });
      assert.equal((await fetch(api('reserve') + '/__fake/faults')).ok, true);

      const me = bearer(svc.auth.tokensFor('demo').accessToken);
      assert.equal((await get('/users/me', me, 'reserve')).status, 404);
      assert.equal((await get('/users/me', me, 'reserve')).status, 200, 'times: 1 ends the switch');

      await assert.rejects(get('/episodes/anime/3', {}, 'reserve'));

      const t0 = Date.now();
      const info = await get('/i', {}, 'reserve');
      assert.equal(info.status, 200);
      assert.ok(Date.now() - t0 >= 290, 'held back');
      assert.equal((await info.json()).ip, '127.0.0.1');

      const down = await get('/anime/ids?ids=1', {}, 'reserve');
      assert.deepEqual([down.status, await down.json()], [500, { message: 'down' }]);
      await set({ path: '/i', status: 200, body: null, times: 1 });
      assert.equal(await (await get('/i', {}, 'reserve')).text(), 'null');
    } finally {
      await fetch(api('reserve') + '/__fake/faults', { method: 'DELETE' });
    }
    assert.equal((await get('/episodes/anime/3', {}, 'reserve')).status, 200);
    const bad = await fetch(api('reserve') + '/__fake/faults', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"path":"/i"}' });
    assert.equal(bad.status, 400);
  });
});

describe('events socket', () => {
  const open = (headers) =>
    new Promise((resolve) => {
      const ws = new WebSocket(api().replace('http', 'ws') + '/events/ws/connect', { headers });
      ws.once('open', () => resolve({ ws }));
      ws.once('unexpected-response', (_, res) => resolve({ status: res.statusCode }));
      ws.once('error', (e) => resolve({ error: e }));
    });

  test('takes signed-in clients only, keeps their frames and can push and drop', async () => {
    assert.equal((await open({})).status, 401);
    assert.equal((await open(bearer(svc.auth.tokensFor('blocked').accessToken))).status, 403);

    const { ws } = await open(bearer(svc.auth.tokensFor('sakura').accessToken));
    const pushed = new Promise((r) => ws.once('message', (d) => r(String(d))));
    ws.send('{"time":12}');
    while (!svc.events.received.length) await new Promise((r) => setTimeout(r, 10));
    assert.deepEqual(svc.events.received.at(-1), { username: 'sakura', text: '{"time":12}' });
    assert.equal(svc.events.broadcast('hello'), 1);
    assert.equal(await pushed, 'hello');

    const closed = new Promise((r) => ws.once('close', (code) => r(code)));
    await fetch(api('mirror') + '/__fake/events/drop', { method: 'POST' });
    assert.equal(await closed, 1006);

    svc.faults.add({ host: 'main', path: '/events/ws/connect', status: 503, times: 1 });
    assert.equal((await open(bearer(svc.auth.tokensFor('sakura').accessToken))).status, 503);
  });
});

describe('catalogue, images and fonts', () => {
  test('the home page blocks find titles whose images are served', async () => {
    const ids = await (await get('/episodes/saves/popular?days=7')).json();
    const titles = await (await get(`/anime/ids?ids=${ids.join(',')}`)).json();
    assert.equal(titles.length, ids.length);
    assert.notDeepEqual(titles.map((t) => t.id), ids, 'answered in catalogue order');
    for (const [query, check] of [
      ['size=15&page=0&uhd=true', (t) => t.uhd],
      ['size=15&page=0&score_start=7&status=ongoing&kind=tv', (t) => t.score >= 7 && t.status === 'ongoing' && t.kind === 'tv'],
      ['size=15&page=0&score_start=9', (t) => t.score >= 9],
    ]) {
      const list = await (await get(`/anime/filter?${query}`)).json();
      assert.ok(list.length > 0 && list.every(check), query);
    }
    const [t] = titles;
    assert.match(t.titles.russian, /[а-яё]/i);
    const poster = await fetch(t.poster);
    assert.equal(poster.headers.get('content-type'), 'image/svg+xml');
    const viaProxy = await fetch(`${svc.urls.imageProxy}/proxy?url=${encodeURIComponent(t.poster)}`);
    assert.equal(await viaProxy.text(), await poster.text());
    assert.equal((await fetch(`${svc.urls.imageProxy}/proxy?url=${encodeURIComponent('https://elsewhere.test/a.jpg')}`)).status, 200);
    // The address is one query value: its own query and fragment come through decoded.
    const withQuery = await fetch(`${svc.urls.imageProxy}/proxy?url=${encodeURIComponent(`${t.poster}?w=300&h=450#top`)}`);
    assert.equal(await withQuery.text(), await (await fetch(t.poster)).text());
  });

  test('css2 stylesheets point at font files the service serves', async () => {
    const css = await (
      await fetch(`${svc.urls.fonts}/css2?family=Open+Sans:ital,wght@0,300..800;1,300..800&display=swap`, { headers: { Origin: 'app://localhost' } })
    ).text();
    assert.equal(css.match(/@font-face/g).length, 2 * 6 * 2);
    assert.ok(css.includes('font-style: italic') && css.includes('font-weight: 800') && css.includes('font-display: swap'));
    const urls = [...css.matchAll(/url\(([^)]+)\)/g)].map((m) => m[1]);
    const font = await fetch(urls.find((u) => u.includes('cyrillic-700-italic')), { headers: { Origin: 'app://localhost' } });
    assert.equal(font.status, 200);
    assert.equal(font.headers.get('content-type'), 'font/woff2');
    assert.equal(font.headers.get('access-control-allow-origin'), 'app://localhost');

    // Long-lived, as a public font service's answers are: the web view keeps both.
    const stylesheet = await fetch(`${svc.urls.fonts}/css2?family=Material+Symbols+Rounded`);
    for (const [answer, maxAge] of [[stylesheet, 86400], [font, 31536000]]) {
      assert.match(answer.headers.get('cache-control'), new RegExp(`(^|, )max-age=${maxAge}(,|$)`));
      assert.ok(Date.parse(answer.headers.get('expires')) > Date.now() + (maxAge - 60) * 1000, answer.headers.get('expires'));
      assert.ok(Date.parse(answer.headers.get('last-modified')) <= Date.now());
    }
    const icons = await stylesheet.text();
    const iconUrl = /url\(([^)]+)\)/.exec(icons)[1];
    assert.ok((await (await fetch(iconUrl)).arrayBuffer()).byteLength > 100000);
    assert.equal((await fetch(`${svc.urls.fonts}/css2?family=Comic+Sans`)).status, 400);
  });
});
