// The update server: a manifest per target and processor, and the signed package it
// names. Nothing is published until a test publishes a release. The signing key is made
// when the service starts and lives only in memory; its public half (the client's
// `updatePubkey` setting form) is in service.updates.publicKey.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';

import { reply } from '../server.mjs';

// A minisign key: Ed25519 with an 8-byte key id.
export function makeMinisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const id = randomBytes(8);
  const idHex = Buffer.from(id).reverse().toString('hex').toUpperCase();
  const file = `untrusted comment: minisign public key ${idHex}\n${Buffer.concat([Buffer.from('Ed'), id, raw]).toString('base64')}\n`;
  return { id, privateKey, publicKeyFile: file, setting: Buffer.from(file).toString('base64') };
}

// The .minisig file of data in Base64, as a manifest carries it: prehashed ("ED",
// Ed25519 over BLAKE2b-512) or legacy ("Ed", over the data itself).
export function minisignSignature(key, data, { prehashed = true, trusted = 'timestamp:0\tfile:morvale' } = {}) {
  const message = prehashed ? createHash('blake2b512').update(data).digest() : data;
  const sig = sign(null, message, key.privateKey);
  const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), key.privateKey);
  const line = Buffer.concat([Buffer.from(prehashed ? 'ED' : 'Ed'), key.id, sig]).toString('base64');
  const file = `untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`;
  return Buffer.from(file).toString('base64');
}

export class Updates {
  constructor() {
    this.key = makeMinisignKey();
    this.publicKey = this.key.setting;
    this.release = null;
  }

  // { version, notes?, pubDate?, package (Buffer or text), prehashed?, tamper? }.
  // tamper serves the package with one byte changed under the original's signature.
  publish({ version, notes = '', pubDate = new Date().toISOString(), package: pkg = `morvale ${version}`, prehashed = true, tamper = false }) {
    if (typeof version !== 'string' || !version) throw new Error('a release needs a version');
    const data = Buffer.isBuffer(pkg) ? pkg : Buffer.from(String(pkg));
    const trusted = `timestamp:${Math.floor(Date.parse(pubDate) / 1000) || 0}\tfile:morvale-${version}`;
    const served = Buffer.from(data);
    if (tamper && served.length) served[served.length - 1] ^= 1;
    this.release = { version, notes, pubDate, data, served, signature: minisignSignature(this.key, data, { prehashed, trusted }) };
    return this.summary();
  }

  clear() {
    this.release = null;
  }

  summary() {
    const r = this.release;
    return { publicKey: this.publicKey, release: r && { version: r.version, notes: r.notes, pubDate: r.pubDate, size: r.data.length } };
  }
}

export function updateRoutes(service, router) {
  service.updates = new Updates();
  return router
    .get('/rozav/:target/:arch/manifest.json', (r) => {
      const release = service.updates.release;
      if (!release) return reply.error(404, 'no release published');
      const { target, arch } = r.rawParams;
      return reply.json({
        version: release.version,
        notes: release.notes,
        pub_date: release.pubDate,
        platforms: {
          [`${r.params.target}-${r.params.arch}`]: {
            signature: release.signature,
            url: `${service.urls.update}/rozav/${target}/${arch}/packages/${encodeURIComponent(release.version)}/morvale`,
          },
        },
      });
    })
    .get('/rozav/:target/:arch/packages/:version/:name', (r) => {
      const release = service.updates.release;
      if (!release || release.version !== r.params.version) return reply.error(404, 'no such package');
      return reply.body(release.served, 'application/octet-stream');
    });
}
