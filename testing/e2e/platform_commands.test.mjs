// Platform commands as the page reaches them in the real binary: grants, groups,
// the opener's scopes and the bridge's refusal of other frames.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startApp } from './harness.mjs';

const settings = JSON.parse(
  readFileSync(fileURLToPath(new URL('../../config/settings.json', import.meta.url)), 'utf8'),
).local;

// Large and small write_json calls, nothing awaited: each file's last call must win,
// whichever road each call travels, and every call is answered.
async function assertWritesKeepTheirOrder(app) {
  const out = await app.run(`
    const shell = window.__MORVALE_SHELL__;
    const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
    const big = (c) => c.repeat(3 << 20);
    const calls = [
      ['order_a.json', big('a')], ['order_a.json', 'small-1'], ['order_a.json', big('b')], ['order_a.json', 'small-2'],
      ['order_b.json', 'small-3'], ['order_b.json', big('Ж') + 'cut \\ud83d'],
    ];
    const answers = await Promise.all(calls.map(([filename, data]) =>
      settle(shell.invoke('write_json', { filename, data }))));
    const version = await settle(shell.invoke('plugin:app|version'));
    const a = await shell.invoke('read_json', { filename: 'order_a.json' });
    const b = await shell.invoke('read_json', { filename: 'order_b.json' });
    return { answers, version, a, b: { length: b.length, head: b.slice(0, 2), tail: b.slice(-6) } };`);
  assert.deepEqual(out.answers, Array(6).fill({ ok: null }));
  assert.ok(out.version.ok, 'a call after them is answered');
  assert.equal(out.a, 'small-2');
  assert.deepEqual(out.b, { length: (3 << 20) + 5, head: 'ЖЖ', tail: 'Ж' + 'cut \ufffd' });
}

describe('platform commands in the running application', () => {
  let app;
  let openerLog;
  before(async () => {
    // The opener writes what it would open here instead of starting a browser (test builds only).
    const { mkdtempSync } = await import('node:fs');
    const { tmpdir } = await import('node:os');
    openerLog = join(mkdtempSync(join(tmpdir(), 'morvale-opener-')), 'opened');
    app = await startApp({ env: { MORVALE_TEST_OPENER_LOG: openerLog } });
  });
  after(async () => {
    await app?.quit();
    app?.home?.cleanup();
  });
  const opened = () => (existsSync(openerLog) ? readFileSync(openerLog, 'utf8').trim().split('\n') : []);

  test('application identity and the grant refusals', async () => {
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: '1.0.0' });
    assert.deepEqual(await app.invoke('plugin:app|name'), { ok: 'morvale' });
    assert.deepEqual(await app.invoke('plugin:os|os_type'), { ok: 'linux' });
    assert.equal(await app.script('return window.__MORVALE_SHELL__.osType'), 'linux');
    for (const cmd of ['plugin:window|set_title', 'plugin:process|restart', 'plugin:nothing|x']) {
      assert.deepEqual(await app.invoke(cmd, { title: 'x' }), { err: `Command ${cmd} not allowed by ACL` });
    }
  });

  test('window actions answer and the state they set is reported', async () => {
    assert.deepEqual(await app.invoke('plugin:window|minimize'), { ok: null });
    // Without a window manager (plain Xvfb) iconifying has no effect on the X window,
    // so is_minimized stays false here; only the answer is checked.
    assert.equal(typeof (await app.invoke('plugin:window|is_minimized')).ok, 'boolean');

    assert.deepEqual(await app.invoke('plugin:window|set_fullscreen', { value: true }), { ok: null });
    assert.deepEqual(await app.invoke('plugin:window|is_fullscreen'), { ok: true });
    assert.deepEqual(await app.invoke('plugin:window|set_fullscreen', { value: false }), { ok: null });
    assert.deepEqual(await app.invoke('plugin:window|is_fullscreen'), { ok: false });
    assert.match(
      (await app.invoke('plugin:window|set_fullscreen', { value: 'yes' })).err,
      /^invalid args `value` for command `plugin:window\|set_fullscreen`: invalid type: string/,
    );

    const size = await app.invoke('plugin:window|inner_size');
    const rect = await app.cmd('GET', '/window/rect');
    const scale = (await app.invoke('plugin:window|scale_factor')).ok;
    assert.deepEqual(size.ok, { width: rect.width * scale, height: rect.height * scale });
  });

  test('the drag-region script takes presses on the region itself, not on its buttons', async () => {
    // Under plain Xvfb there is no window manager to move or maximise the window, so what
    // is checked is that the script claimed the press (and called the shell) or left it alone.
    await app.script(`
      const bar = document.createElement('div');
      bar.id = 'bar';
      bar.setAttribute('data-shell-drag-region', '');
      bar.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:40px;z-index:99999;background:#333';
      const button = document.createElement('button');
      button.id = 'bar-button';
      button.textContent = 'x';
      button.style.cssText = 'margin-left:300px;height:30px';
      bar.appendChild(button);
      document.body.appendChild(bar);
      window.__presses = [];
      window.addEventListener('mousedown', (e) => window.__presses.push([e.target.id, e.detail, e.defaultPrevented]));`);
    const press = async (id, clicks) => {
      const el = await app.cmd('POST', '/element', { using: 'css selector', value: `#${id}` });
      const origin = { 'element-6066-11e4-a52e-4f735466cecf': Object.values(el)[0] };
      const steps = [{ type: 'pointerMove', origin, x: id === 'bar' ? -150 : 0, y: 0 }];
      for (let i = 0; i < clicks; i++) steps.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
      await app.cmd('POST', '/actions', {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }],
      });
    };
    await press('bar', 2);
    await press('bar-button', 1);
    // A claimed press stops at the document, so the window never hears of it.
    assert.deepEqual(await app.script('return window.__presses'), [['bar-button', 1, false]]);
    assert.deepEqual(await app.invoke('plugin:window|is_maximized'), { ok: false });
  });

  test('an event emitted by the page reaches its listener', async () => {
    const got = await app.run(`
      const shell = window.__MORVALE_SHELL__;
      const seen = new Promise((resolve) => {
        const handler = shell.transformCallback((e) => resolve(e));
        shell.invoke('plugin:event|listen', { event: 'e2e-ping', target: { kind: 'Any' }, handler })
          .then(() => shell.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } }));
      });
      return await seen;`);
    assert.equal(got.event, 'e2e-ping');
    assert.deepEqual(got.payload, { n: 1 });
  });

  test('path join is the join the download command writes to', async () => {
    const dir = (await app.invoke('get_appdata_dir')).ok;
    assert.ok(dir.endsWith('/net.morvale.papp'), dir);
    assert.deepEqual(await app.invoke('plugin:path|join', { paths: [dir, 'frags', 'x'] }), { ok: `${dir}/frags/x` });
  });

  test('the opener opens what its scopes allow and nothing else', async () => {
    const goapp = `https://${settings.productSite}/auth/goapp`;
    assert.deepEqual(await app.invoke('plugin:opener|open_path', { path: goapp }), { ok: null });
    assert.deepEqual(await app.invoke('plugin:opener|open_path', { path: 'https://example.org/auth/goapp' }), {
      err: 'Not allowed to open path https://example.org/auth/goapp',
    });
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'mailto:a@example.org' }), { ok: null });
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }), {
      err: 'Not allowed to open url file:///etc/passwd',
    });

    // A click on an outside link meant for a new window goes to the opener; one the
    // page handles itself, or one to the app's own origin, does not.
    await app.script(`
      const add = (id, href, target) => {
        const a = document.createElement('a');
        Object.assign(a, { id, href, target, textContent: id });
        a.style.cssText = 'position:fixed;left:10px;top:' + (40 + 30 * document.querySelectorAll('a.e2e').length) +
          'px;z-index:99999;font-size:20px;background:#fff';
        a.className = 'e2e';
        document.body.appendChild(a);
        return a;
      };
      add('outside', 'https://example.org/news', '_blank');
      add('handled', 'https://example.org/handled', '_blank').addEventListener('click', (e) => e.preventDefault());
      add('same-window', 'https://example.org/same', '');
      add('own', '/index.html#x', '_blank');
      window.addEventListener('click', (e) => { if (e.target.id === 'same-window') e.preventDefault(); });`);
    for (const id of ['handled', 'own', 'same-window', 'outside']) {
      const el = await app.cmd('POST', '/element', { using: 'css selector', value: `#${id}` });
      await app.cmd('POST', `/element/${Object.values(el)[0]}/click`, {});
    }
    const until = Date.now() + 5000;
    while (opened().length < 3 && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(opened(), [`open ${goapp}`, 'open mailto:a@example.org', 'open https://example.org/news']);
  });

  test('another origin in a frame gets no bridge, and forged calls run nothing', async (t) => {
    const server = createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>frame</title><p>outside</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      const src = `http://127.0.0.1:${server.address().port}/frame.html`;
      await app.run(`
        window.__forged = [];
        const shell = window.__MORVALE_SHELL__;
        const handler = shell.transformCallback((e) => window.__forged.push(e));
        await shell.invoke('plugin:event|listen', { event: 'forged', target: { kind: 'Any' }, handler });
        const f = document.createElement('iframe');
        f.id = 'outside-frame';
        f.src = arguments[0];
        await new Promise((resolve) => { f.onload = resolve; document.body.appendChild(f); });`, src);
      const frame = await app.cmd('POST', '/element', { using: 'css selector', value: '#outside-frame' });
      await app.cmd('POST', '/frame', { id: frame });
      try {
        const inside = await app.script(`
          const handlers = window.webkit && window.webkit.messageHandlers;
          const forged = [];
          if (handlers && handlers.morvale) {
            for (const token of [undefined, '', 'guess']) {
              for (let id = 1; id < 4; id++) {
                handlers.morvale.postMessage(JSON.stringify(
                  { token, id, cmd: 'plugin:event|emit', args: { event: 'forged', payload: id }, bytes: false }));
                forged.push(id);
              }
            }
          }
          return { origin: location.origin, bridge: typeof window.__MORVALE_SHELL__, forged: forged.length };`);
        t.diagnostic(`forged calls posted from the frame: ${inside.forged}`);
        assert.equal(inside.origin, new URL(src).origin);
        assert.equal(inside.bridge, 'undefined');
        assert.equal(inside.forged, 0, 'the frame reaches no message handler of ours');
      } finally {
        await app.cmd('POST', '/frame', { id: null });
      }
      // A real emit after the forged ones: once it has arrived, any forged one would have too.
      await app.invoke('plugin:event|emit', { event: 'forged', payload: 'real' });
      await app.waitFor('return window.__forged.length > 0');
      assert.deepEqual(await app.script('return window.__forged.map((e) => e.payload)'), ['real']);
    } finally {
      server.close();
    }
  });

  test('a frame flooding the bridge with large messages leaves the page\'s calls answered', async (t) => {
    const server = createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      // Eight 16 MiB messages to every handler the frame can find, and the same through
      // the DOM event the page's own bridge uses, on the frame's own document.
      res.end(`<!doctype html><script>
        const big = JSON.stringify({ id: 1, cmd: 'read_json', args: { filename: 'x'.repeat(16 << 20) } });
        const handlers = (window.webkit && window.webkit.messageHandlers) || {};
        window.__posted = 0;
        for (let i = 0; i < 8; i++) {
          for (const name of ['morvale', ...Object.keys(handlers)]) {
            try { handlers[name].postMessage(big); window.__posted++; } catch {}
          }
          document.dispatchEvent(new CustomEvent('morvale:call', { detail: big }));
        }
        window.__flooded = true;
      </script>`);
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      // The page's own world has no direct handle either: only the bridge's relay has.
      assert.equal(await app.script('return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.morvale)'), 'undefined');
      const gaps = await app.run(`
        const f = document.createElement('iframe');
        f.id = 'flooder';
        f.src = arguments[0];
        document.body.appendChild(f);
        const gaps = [];
        const until = performance.now() + 1500;
        while (performance.now() < until) {
          const t0 = performance.now();
          await window.__MORVALE_SHELL__.invoke('plugin:app|version');
          gaps.push(performance.now() - t0);
        }
        return gaps;`, `http://127.0.0.1:${server.address().port}/flood.html`);
      const frame = await app.cmd('POST', '/element', { using: 'css selector', value: '#flooder' });
      await app.cmd('POST', '/frame', { id: frame });
      try {
        await app.waitFor('return window.__flooded === true');
        assert.equal(await app.script('return window.__posted'), 0);
      } finally {
        await app.cmd('POST', '/frame', { id: null });
      }
      t.diagnostic(`page round trips during the flood: ${gaps.length}, slowest ${Math.max(...gaps).toFixed(1)} ms`);
      assert.ok(gaps.length > 0);
      await app.script("document.getElementById('flooder').remove()");
    } finally {
      server.close();
    }
  });

  test('large cache texts reach their file in the order the page made the calls, small ones between them', async () => {
    await assertWritesKeepTheirOrder(app);
  });

  test('the roads for large calls take nothing from the page\'s own world or a frame', async (t) => {
    const forged = (filename) => JSON.stringify({ id: 1, cmd: 'write_json', args: { filename, data: 'forged' }, bytes: false });
    const server = createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>frame</title><p>outside</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      const fromPage = await app.run(`
        const statuses = [];
        for (const headers of [{}, { 'X-Bridge-Key': '0'.repeat(32) }, { 'X-Bridge-Key': '' }])
          statuses.push(await fetch('/__bridge/call', { method: 'POST', body: arguments[0], headers })
            .then((r) => r.status, (e) => 'failed: ' + e));
        statuses.push(await fetch('/__bridge/call').then((r) => r.status, (e) => 'failed: ' + e));
        // The hand-over lives in the bridge's own world only.
        statuses.push(typeof window.__morvaleHandOver);
        const f = document.createElement('iframe');
        f.id = 'poster';
        f.src = arguments[1];
        await new Promise((resolve) => { f.onload = resolve; document.body.appendChild(f); });
        return statuses;`, forged('forged_page.json'), `http://127.0.0.1:${server.address().port}/frame.html`);
      assert.deepEqual(fromPage, [403, 403, 403, 403, 'undefined']);
      const frame = await app.cmd('POST', '/element', { using: 'css selector', value: '#poster' });
      await app.cmd('POST', '/frame', { id: frame });
      try {
        const fromFrame = await app.run(`
          const out = [];
          const road = 'app://localhost/__bridge/call';
          out.push(await fetch(road, { method: 'POST', mode: 'no-cors', body: arguments[0] })
            .then((r) => r.type, (e) => 'failed'));
          out.push(await fetch(road, { method: 'POST', body: arguments[0], headers: { 'X-Bridge-Key': '0'.repeat(32) } })
            .then((r) => r.status, (e) => 'failed'));
          out.push(typeof window.__morvaleHandOver);
          return out;`, forged('forged_frame.json'));
        t.diagnostic(`the frame's posts: ${JSON.stringify(fromFrame.slice(0, 2))}`);
        assert.equal(fromFrame[2], 'undefined');
      } finally {
        await app.cmd('POST', '/frame', { id: null });
      }
      // A real large call after the forged ones: once it is answered, they would have run.
      await app.run(`await window.__MORVALE_SHELL__.invoke('write_json', { filename: 'after_forged.json', data: 'x'.repeat(1 << 20) });`);
      const read = (filename) => app.run(`return await window.__MORVALE_SHELL__.invoke('read_json', { filename: arguments[0] })
        .then((ok) => ({ ok }), (err) => ({ err }));`, filename);
      assert.deepEqual(await read('forged_page.json'), { err: 'Файл не найден' });
      assert.deepEqual(await read('forged_frame.json'), { err: 'Файл не найден' });
      assert.equal((await read('after_forged.json')).ok.length, 1 << 20);
      await app.script("document.getElementById('poster').remove()");
    } finally {
      server.close();
    }
  });

  test('texts cut inside a character pair are answered, with the lone half replaced', async () => {
    const answers = await app.run(`
      const shell = window.__MORVALE_SHELL__;
      const high = 'cut \\ud83d', low = '\\ude00 cut';
      const out = {};
      const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
      out.high = await settle(shell.invoke('write_json', { filename: 'lone_high.json', data: high }));
      out.low = await settle(shell.invoke('write_json', { filename: 'lone_low.json', data: low }));
      out.readHigh = await settle(shell.invoke('read_json', { filename: 'lone_high.json' }));
      out.readLow = await settle(shell.invoke('read_json', { filename: 'lone_low.json' }));
      out.presence = await settle(shell.invoke('update_rich_presence',
        { details: high, stateText: low, largeImage: 'your_image_key' }));
      return out;`);
    assert.deepEqual(answers.high, { ok: null });
    assert.deepEqual(answers.low, { ok: null });
    assert.deepEqual(answers.readHigh, { ok: 'cut \ufffd' });
    assert.deepEqual(answers.readLow, { ok: '\ufffd cut' });
    // No Discord here: the call is answered with the client's own text.
    assert.deepEqual(answers.presence, { err: 'Discord RPC client is not initialized' });
  });

  test('calls refused from a frame do not settle the page\'s own pending calls', async () => {
    const server = createServer((req, res) => {
      if (req.url === '/hang') return; // the page's download stays pending
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<p>outside</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const base = `http://127.0.0.1:${server.address().port}`;
    try {
      await app.run(`
        window.__pending = 'pending';
        window.__MORVALE_SHELL__.invoke('download_file_from_url',
          { url: arguments[0] + '/hang', relativePath: 'frags', filename: 'hang' })
          .then(() => (window.__pending = 'ok'), (e) => (window.__pending = 'err: ' + e));
        const f = document.createElement('iframe');
        f.id = 'forger';
        f.src = arguments[0] + '/frame';
        await new Promise((resolve) => { f.onload = resolve; document.body.appendChild(f); });`, base);
      const frame = await app.cmd('POST', '/element', { using: 'css selector', value: '#forger' });
      await app.cmd('POST', '/frame', { id: frame });
      await app.script(`const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.morvale;
        for (let id = 1; h && id < 200; id++) h.postMessage(JSON.stringify({ id, cmd: 'read_json' }));`);
      await app.cmd('POST', '/frame', { id: null });
      await app.invoke('plugin:app|version'); // a round trip after the forged messages
      assert.equal(await app.script('return window.__pending'), 'pending');
    } finally {
      server.closeAllConnections();
      server.close();
    }
  });
});

// Test builds only: the shell turns large calls away from the hand-over road, or from
// it and the POST road, so the relay's next road is what carries them.
for (const refuse of ['handover', 'all']) {
  describe(`large calls when the shell refuses them on the road${refuse === 'all' ? 's' : ''} before the last`, () => {
    let app;
    before(async () => {
      app = await startApp({ env: { MORVALE_TEST_REFUSE_LARGE_CALLS: refuse } });
    });
    after(async () => {
      await app?.quit();
      app?.home?.cleanup();
    });

    test(`each is still answered, in its place among the small ones (${refuse} refused)`, async () => {
      await assertWritesKeepTheirOrder(app);
    });
  });
}
