// A data folder whose place is taken by a file: start-up ends with its fatal line,
// naming the file, and code 101, instead of a web process that dies without a word.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { freshHome, launchApp, within } from './harness.mjs';

describe('a data folder that is a file', () => {
  const cases = [
    { name: 'the data folder itself', file: (data) => data },
    { name: "the web view's folder in it", file: (data) => join(data, 'webview') },
    { name: "the web view's data folder", file: (data) => join(data, 'webview', 'data') },
  ];
  for (const c of cases) {
    test(`${c.name}: the fatal line names it and the code is 101`, async () => {
      const home = freshHome();
      try {
        const data = join(home.env.XDG_DATA_HOME, 'net.morvale.papp');
        const file = c.file(data);
        mkdirSync(join(file, '..'), { recursive: true });
        writeFileSync(file, 'a file');
        const launch = launchApp({ env: home.env });
        const r = await within(launch.done, 90000);
        launch.child.kill('SIGKILL');
        assert.ok(r, 'start-up never ended');
        assert.equal(r.code, 101, r.stderr);
        const line = `error while running the application: the data folder cannot be made: ${file} is a file, not a folder`;
        assert.ok(r.stderr.split('\n').includes(line), r.stderr);
      } finally {
        home.cleanup();
      }
    });
  }
});
