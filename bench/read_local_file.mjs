// read_local_file end to end, timed in the page: from the invoke call to a ready
// Uint8Array, for a 10 MiB file under the application's data folder.
//   MORVALE_BINARY=/path/to/morvale node bench/read_local_file.mjs [rounds] [MiB]
// Starts its own Xvfb when DISPLAY is unset. Goal: at least 100 MB/s.
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ensureDisplay } from './display.mjs';

const rounds = Number(process.argv[2] ?? 20);
const mib = Number(process.argv[3] ?? 10);

const xvfb = await ensureDisplay();
const { startApp } = await import('../testing/e2e/harness.mjs');

const app = await startApp();
try {
  // All the calls run in one script; the driver's default 30 s would cut slow runs short.
  await app.cmd('POST', '/timeouts', { script: 600000 });
  const dir = (await app.invoke('get_appdata_dir')).ok;
  if (!dir) throw new Error('get_appdata_dir gave nothing');
  mkdirSync(dir, { recursive: true });
  const file = join(dir, 'bench-read.bin');
  const data = randomBytes(mib * 1024 * 1024);
  writeFileSync(file, data);
  const digest = createHash('sha256').update(readFileSync(file)).digest('hex');

  const r = await app.run(
    `const [path, size, rounds] = arguments;
     const times = [];
     let check = '';
     for (let i = 0; i < rounds; i++) {
       const t0 = performance.now();
       const bytes = await window.__MORVALE_SHELL__.invoke('read_local_file', { path });
       const t1 = performance.now();
       if (!(bytes instanceof Uint8Array) || bytes.length !== size) throw new Error('not the file: ' + bytes);
       if (i === 0) {
         const d = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
         check = Array.from(d, (b) => b.toString(16).padStart(2, '0')).join('');
       }
       times.push(t1 - t0);
     }
     return { times, check };`,
    file,
    data.length,
    rounds,
  );
  if (r.check !== digest) throw new Error('the page got other bytes than the file holds');

  const sorted = [...r.times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const mbps = (ms) => (data.length / 1e6 / (ms / 1e3)).toFixed(0);
  console.log(`read_local_file of ${mib} MiB, ${rounds} calls, in the page (first call included)`);
  console.log(`${'measure'.padEnd(16)} ${'ms'.padStart(8)} ${'MB/s'.padStart(8)}`);
  for (const [name, ms] of [
    ['first call', r.times[0]],
    ['best', sorted[0]],
    ['median', median],
    ['worst', sorted[sorted.length - 1]],
  ])
    console.log(`${name.padEnd(16)} ${ms.toFixed(1).padStart(8)} ${mbps(ms).padStart(8)}`);
  console.log(`goal >= 100 MB/s (median): ${Number(mbps(median)) >= 100 ? 'met' : 'MISSED'}`);
} finally {
  await app.quit();
  app.home?.cleanup();
  xvfb?.kill();
}
