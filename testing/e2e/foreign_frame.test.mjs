// A frame of another origin (the outside player's, say) inside the client's page reads
// nothing from the clipboard, with or without a click, while the client's own copy of an
// invitation and its paste into a field work as before; its scripts send nothing to the
// app's scheme, nor can its forms or workers load anything from there.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';

const INVITATION = 'mrvl://join?anime=5&key=hub-key-that-must-stay';
// The outside player's sandbox (IFRAME_SANDBOX in the player).
const SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-presentation';

const FRAME = `<!doctype html><meta charset="utf-8"><textarea id="t"></textarea><button id="b">play</button>
<script>
  document.getElementById('b').onclick = () => {
    const t = document.getElementById('t');
    t.focus();
    let ok;
    try { ok = document.execCommand('paste'); } catch (e) { ok = String(e); }
    window.__paste = { ok, value: t.value };
    const read = (c) => c.readText().then((v) => ({ v }), (e) => ({ err: String(e) }));
    read(navigator.clipboard).then((r) => (window.__read = r));
  };
</script>`;

let server;
let app;
before(async () => {
  server = createServer((req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end(FRAME));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  app = await startApp();
});
after(async () => {
  await app?.quit();
  app?.home?.cleanup();
  server?.close();
});

const element = async (css) => Object.values(await app.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
const click = async (css) => app.cmd('POST', `/element/${await element(css)}/click`, {});
// A read that neither answers nor fails in time counts as its own outcome.
const settled = (expr) => `return await Promise.race([(${expr}).then((v) => ({ v }), (e) => ({ err: String(e) })),
  new Promise((r) => setTimeout(() => r({ pending: true }), 2000))]);`;

test('the app copies and pastes; a foreign frame reads nothing, with or without a click', async () => {
  // The client's own copy, from a click as the invitation button makes it, and a paste into a field.
  await app.script(`
    const copy = document.createElement('button');
    copy.id = 'copy-test';
    copy.textContent = 'copy';
    copy.onclick = () => navigator.clipboard.writeText(arguments[0]).then(() => (window.__copied = 'ok'), (e) => (window.__copied = String(e)));
    const field = document.createElement('input');
    field.id = 'join-test';
    copy.style.cssText = 'position:fixed;left:500px;top:100px;z-index:2147483647';
    field.style.cssText = 'position:fixed;left:500px;top:150px;z-index:2147483647';
    document.body.append(copy, field);`, INVITATION);
  await click('#copy-test');
  assert.equal(await app.waitFor('return window.__copied'), 'ok');
  await app.cmd('POST', `/element/${await element('#join-test')}/value`, { text: '\uE009v\uE000' });
  assert.equal(await app.script('return document.getElementById("join-test").value'), INVITATION);

  await app.script(`
    const f = document.createElement('iframe');
    f.id = 'foreign-test';
    f.setAttribute('sandbox', arguments[1]);
    f.src = arguments[0];
    f.style.cssText = 'position:fixed;left:20px;top:100px;width:400px;height:300px;z-index:2147483647;background:#fff';
    document.body.append(f);`, `http://127.0.0.1:${server.address().port}/player`, SANDBOX);
  const frame = await app.cmd('POST', '/element', { using: 'css selector', value: '#foreign-test' });
  await app.cmd('POST', '/frame', { id: frame });
  try {
    await app.waitFor('return document.readyState === "complete" && !!document.getElementById("b")');
    const cases = {
      'readText without a click': 'navigator.clipboard.readText()',
      'read without a click': 'navigator.clipboard.read().then((items) => items.length ? items[0].getType("text/plain").then((b) => b.text()) : "")',
      'readText of a fresh inner frame': `(() => { const f = document.createElement('iframe'); document.body.append(f);
        return f.contentWindow.navigator.clipboard.readText(); })()`,
    };
    for (const [name, expr] of Object.entries(cases)) {
      const r = await app.run(settled(expr));
      assert.ok(!('v' in r) || r.v !== INVITATION, `${name}: ${JSON.stringify(r)}`);
      assert.ok('err' in r, `${name} is refused at once: ${JSON.stringify(r)}`);
    }
    assert.equal(await app.script('document.getElementById("t").focus(); return document.execCommand("paste")'), false);
    // What it sends to the app's scheme stops in the frame, before WebKit copies the body.
    const posted = await app.run(`const road = 'app://localhost/__bridge/call', body = 'x'.repeat(1 << 20);
      const xhr = () => { try { const x = new XMLHttpRequest(); x.open('POST', road); x.send(body); return 'sent'; } catch (e) { return 'refused'; } };
      return [await fetch(road, { method: 'POST', mode: 'no-cors', body }).then((r) => 'answered ' + r.type, () => 'refused'),
        await fetch(new Request(road, { method: 'POST', body })).then((r) => 'answered ' + r.type, () => 'refused'),
        xhr(), navigator.sendBeacon(road, body) ? 'sent' : 'refused',
        await (() => { const f = document.createElement('iframe'); document.body.append(f); return f.contentWindow.fetch(road, { method: 'POST', mode: 'no-cors', body }); })()
          .then((r) => 'answered ' + r.type, () => 'refused')];`);
    assert.deepEqual(posted, ['refused', 'refused', 'refused', 'refused', 'refused']);
    // A real click in the frame, as a viewer pressing play.
    await click('#b');
    await app.waitFor('return !!window.__read');
    const after = await app.script('return [window.__paste, window.__read]');
    assert.deepEqual(after[0], { ok: false, value: '' }, JSON.stringify(after));
    assert.ok('err' in after[1], JSON.stringify(after));
  } finally {
    await app.cmd('POST', '/frame', { id: null });
  }
  // The client's page still has what it copied.
  await app.script('document.getElementById("foreign-test").remove(); document.getElementById("join-test").value = "";');
  await click('#join-test');
  await app.cmd('POST', `/element/${await element('#join-test')}/value`, { text: '\uE009v\uE000' });
  assert.equal(await app.script('return document.getElementById("join-test").value'), INVITATION);
});

test("a foreign frame's forms, workers and images load nothing from the app's scheme", async () => {
  await app.script(`const f = document.createElement('iframe');
    f.id = 'foreign-loads';
    f.setAttribute('sandbox', arguments[1]);
    f.src = arguments[0];
    document.body.append(f);`, `http://127.0.0.1:${server.address().port}/player`, SANDBOX);
  await app.cmd('POST', '/frame', { id: await app.cmd('POST', '/element', { using: 'css selector', value: '#foreign-loads' }) });
  try {
    await app.waitFor('return document.readyState === "complete"');
    const outcome = await app.run(`const road = 'app://localhost/';
      // A form posted into a frame of its own: the frame stays the empty document it was
      // (a page of the app's scheme would be out of this frame's reach).
      const sink = document.createElement('iframe');
      sink.name = 'sink';
      document.body.append(sink);
      const form = Object.assign(document.createElement('form'), { method: 'post', action: road + 'form', enctype: 'text/plain', target: 'sink' });
      form.append(Object.assign(document.createElement('input'), { type: 'hidden', name: 'x', value: 'x'.repeat(1 << 20) }));
      document.body.append(form);
      form.submit();
      await new Promise((r) => setTimeout(r, 1500));
      const formLanded = (() => { try { return sink.contentWindow.location.href; } catch (e) { return 'out of reach'; } })();
      const source = "onmessage = async (e) => postMessage(await Promise.all(e.data.map(([url, init]) =>" +
        " fetch(url, init).then((r) => 'answered ' + r.type, () => 'refused'))));";
      const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
      const fromWorker = await new Promise((r) => { worker.onmessage = (e) => r(e.data);
        worker.postMessage([[road + '__bridge/call', { method: 'POST', mode: 'no-cors', body: 'x'.repeat(1 << 20) }],
          [road + 'index.html', { mode: 'no-cors' }]]); });
      worker.terminate();
      const image = await new Promise((r) => { const i = new Image(); i.onload = () => r('loaded'); i.onerror = () => r('refused');
        i.src = road + 'vite.svg'; });
      return { formLanded, fromWorker, image };`);
    assert.deepEqual(outcome, { formLanded: 'about:blank', fromWorker: ['refused', 'refused'], image: 'refused' });
  } finally {
    await app.cmd('POST', '/frame', { id: null });
  }
  await app.script('document.getElementById("foreign-loads").remove();');
  // The app's own page still loads from its scheme.
  assert.equal(await app.run("return (await fetch('/index.html')).status"), 200);
});
