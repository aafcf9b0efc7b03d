// The update server: nothing published by default; a published release's manifest
// names a package whose minisign signature verifies against the service's public key.
import assert from 'node:assert/strict';
import { createHash, createPublicKey, verify } from 'node:crypto';
import { after, before, beforeEach, describe, test } from 'node:test';

import { start } from './main.mjs';

let svc;
before(async () => {
  svc = await start({ ephemeral: true });
});
after(() => svc.close());
beforeEach(() => svc.updates.clear());

const manifestUrl = (target = 'linux', arch = 'x86_64') => `${svc.urls.update}/rozav/${target}/${arch}/manifest.json`;

// What a minisign verifier checks: key id, the file's signature and the trusted comment's.
function verifyMinisign(pubkeySetting, signatureBase64, data) {
  const keyFile = Buffer.from(pubkeySetting, 'base64').toString();
  const [keyComment, keyLine] = keyFile.trimEnd().split('\n');
  assert.match(keyComment, /^untrusted comment: /);
  const key = Buffer.from(keyLine, 'base64');
  assert.equal(key.subarray(0, 2).toString(), 'Ed');
  const publicKey = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: key.subarray(10).toString('base64url') }, format: 'jwk' });

  const lines = Buffer.from(signatureBase64, 'base64').toString().trimEnd().split('\n');
  assert.equal(lines.length, 4);
  assert.match(lines[0], /^untrusted comment: /);
  assert.match(lines[2], /^trusted comment: /);
  const sig = Buffer.from(lines[1], 'base64');
  const alg = sig.subarray(0, 2).toString();
  assert.ok(['ED', 'Ed'].includes(alg), alg);
  if (!sig.subarray(2, 10).equals(key.subarray(2, 10))) return { ok: false, alg };
  const message = alg === 'ED' ? createHash('blake2b512').update(data).digest() : data;
  const trusted = Buffer.from(lines[2].slice('trusted comment: '.length));
  const ok =
    verify(null, message, publicKey, sig.subarray(10)) &&
    verify(null, Buffer.concat([sig.subarray(10), trusted]), publicKey, Buffer.from(lines[3], 'base64'));
  return { ok, alg };
}

describe('update server', () => {
  test('nothing is published until a test publishes a release', async () => {
    assert.equal((await fetch(manifestUrl())).status, 404);
    assert.equal(svc.updates.publicKey.length, 152);
  });

  test('a release: the manifest entry of the asked platform and a package signed with the service key', async () => {
    for (const prehashed of [true, false]) {
      svc.updates.publish({ version: '1.0.1', notes: 'Исправления', pubDate: '2026-12-01T10:00:00Z', package: 'new build', prehashed });
      const manifest = await (await fetch(manifestUrl('windows', 'x86_64'))).json();
      assert.deepEqual(Object.keys(manifest.platforms), ['windows-x86_64']);
      assert.equal(manifest.version, '1.0.1');
      assert.equal(manifest.notes, 'Исправления');
      assert.equal(manifest.pub_date, '2026-12-01T10:00:00Z');
      const entry = manifest.platforms['windows-x86_64'];
      assert.ok(entry.url.startsWith(`${svc.urls.update}/rozav/windows/x86_64/packages/1.0.1/`), entry.url);
      const pkg = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
      assert.equal(pkg.toString(), 'new build');
      assert.deepEqual(verifyMinisign(svc.updates.publicKey, entry.signature, pkg), { ok: true, alg: prehashed ? 'ED' : 'Ed' });
      assert.equal(verifyMinisign(svc.updates.publicKey, entry.signature, Buffer.from('other build')).ok, false);
    }
    // The package of an earlier version is gone with its release.
    assert.equal((await fetch(`${svc.urls.update}/rozav/linux/x86_64/packages/1.0.0/morvale`)).status, 404);
  });

  test('a tampered release serves bytes that do not match their signature', async () => {
    svc.updates.publish({ version: '1.0.2', package: 'honest bytes', tamper: true });
    const entry = (await (await fetch(manifestUrl())).json()).platforms['linux-x86_64'];
    const pkg = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
    assert.notEqual(pkg.toString(), 'honest bytes');
    assert.equal(verifyMinisign(svc.updates.publicKey, entry.signature, pkg).ok, false);
  });

  test('controls for tests in another process', async () => {
    const control = `${svc.urls.update}/__fake/update`;
    const posted = await fetch(control, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ version: '2.0.0', packageBase64: Buffer.from([0x7f, 0x45, 0x4c, 0x46]).toString('base64') }),
    });
    assert.equal(posted.status, 201);
    const summary = await (await fetch(control)).json();
    assert.equal(summary.publicKey, svc.updates.publicKey);
    assert.deepEqual([summary.release.version, summary.release.size], ['2.0.0', 4]);
    const entry = (await (await fetch(manifestUrl())).json()).platforms['linux-x86_64'];
    assert.deepEqual([...Buffer.from(await (await fetch(entry.url)).arrayBuffer())], [0x7f, 0x45, 0x4c, 0x46]);

    const bad = await fetch(control, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    assert.equal(bad.status, 400);
    assert.equal((await fetch(control, { method: 'DELETE' })).status, 200);
    assert.equal((await fetch(manifestUrl())).status, 404);
  });
});
