// At start the real binary sweeps the downloads folder: piece files that no record names
// go, recorded ones and anything not of our naming stay. A damaged record file is moved
// aside and the files its copy names are kept.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { freshHome, startApp } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const hex = (c) => c.repeat(64);

let app;
const home = freshHome();
after(async () => {
  await app?.quit();
  home.cleanup();
});

for (const damaged of [false, true]) {
  test(`unnamed piece files are swept at start${damaged ? ', a damaged record file keeps what it names' : ''}`, async () => {
    const data = join(home.env.XDG_DATA_HOME, 'net.morvale.papp');
    const frags = join(data, 'frags');
    const cache = join(data, 'cache');
    mkdirSync(frags, { recursive: true });
    mkdirSync(cache, { recursive: true });
    const recorded = `${hex('a')}.ts`;
    const stray = `${hex('b')}.ts`;
    const foreign = ['notes.txt', `${hex('c')}.mp4`];
    for (const n of [recorded, stray, ...foreign]) writeFileSync(join(frags, n), n);
    const records = JSON.stringify([{ server: 'dl/a.ts', local: join(frags, recorded), epTitle: 'T' }], null, 2);
    // Cut short: the text no longer parses, but the copy still names the recorded file.
    writeFileSync(join(cache, 'frags.json'), damaged ? records.slice(0, -2) : records);

    await app?.quit();
    app = await startApp({ env: home.env });
    for (const end = Date.now() + 15000; existsSync(join(frags, stray)); await sleep(100))
      if (Date.now() > end) assert.fail('the unnamed piece file was not swept');
    assert.deepEqual(readdirSync(frags).sort(), [recorded, ...foreign].sort());
    if (damaged) {
      assert.equal(readFileSync(join(cache, 'frags.json.damaged'), 'utf8'), records.slice(0, -2));
      assert.equal(existsSync(join(cache, 'frags.json')), false);
    }
  });
}
