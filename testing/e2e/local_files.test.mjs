// Local file bytes as the page receives them, on both roads: handed to the web
// process as a descriptor (the module beside the binary), and as text when the module
// is missing (the same binary copied to a folder of its own).
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { appBinary, startApp } from './harness.mjs';

const sha = (b) => createHash('sha256').update(b).digest('hex');

const files = {
  'empty.ts': Buffer.alloc(0),
  'one.ts': Buffer.from([0xff]),
  'odd.ts': randomBytes(3 * 1024 * 1024 + 7),
};

// Reads each file in the page; gives what the page saw of it, or the rejection.
async function readAll(app, dir) {
  return app.run(
    `const out = {};
     for (const [name, path] of arguments[0]) {
       try {
         const b = await window.__MORVALE_SHELL__.invoke('read_local_file', { path });
         const d = new Uint8Array(await crypto.subtle.digest('SHA-256', b));
         b[0] = 1; // the page owns its copy
         out[name] = { type: b.constructor.name, length: b.length,
                       sha: Array.from(d, (x) => x.toString(16).padStart(2, '0')).join('') };
       } catch (e) { out[name] = { err: String(e) }; }
     }
     return out;`,
    [...Object.keys(files), 'missing.ts', 'folder', 'outside.ts'].map((n) => [n, join(dir, 'frags', n)]),
  );
}

for (const road of ['descriptor', 'text']) {
  describe(`read_local_file over the ${road} road`, () => {
    const scratch = mkdtempSync(join(tmpdir(), 'morvale-road-'));
    let app;
    after(async () => {
      await app?.quit();
      app?.home?.cleanup();
      rmSync(scratch, { recursive: true, force: true });
    });

    test('each file arrives whole as a Uint8Array; errors keep their texts', async () => {
      let binary = appBinary;
      if (road === 'text') {
        binary = join(scratch, 'morvale');
        copyFileSync(appBinary, binary);
      }
      app = await startApp({ binary });
      const dir = (await app.invoke('get_appdata_dir')).ok;
      mkdirSync(join(dir, 'frags', 'folder'), { recursive: true });
      for (const [name, data] of Object.entries(files)) writeFileSync(join(dir, 'frags', name), data);
      writeFileSync(join(scratch, 'secret'), 'not yours');
      symlinkSync(join(scratch, 'secret'), join(dir, 'frags', 'outside.ts'));

      // Twice: the second read of a file must not see what the page wrote into the first.
      for (let round = 0; round < 2; round++) {
        const seen = await readAll(app, dir);
        for (const [name, data] of Object.entries(files))
          assert.deepEqual(seen[name], { type: 'Uint8Array', length: data.length, sha: sha(data) }, name);
        assert.deepEqual(seen['missing.ts'], { err: 'No such file or directory (os error 2)' });
        assert.deepEqual(seen.folder, { err: 'Is a directory (os error 21)' });
        assert.deepEqual(seen['outside.ts'], { err: 'Путь вне папки приложения' });
      }
    });
  });
}
