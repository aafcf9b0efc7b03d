// Time from exec to the page's first `load` event, through WebKitWebDriver.
// A wrapper script notes the wall clock just before it execs the program; the page's
// navigation timing (also wall clock) gives navigation start and the load event.
// Both programs start with --automation and are driven the same way.
//
//   node bench/startup_load.mjs RUNS label=/path/to/program [label=/path ...]
// Prints one line per program: label navstart_ms... | load_ms... (every run), for startup.sh,
// and for a page with a pulsing logo (the sign-in screen) a line "box label X,Y,W,H": the
// screen box the logo can cover at its largest, measured once its form has grown in, so the
// screen pass can watch the rest of the screen settle.
import { spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Session, freePort, freshHome } from '../testing/e2e/harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  // A zombie nobody reaps still answers signal 0.
  try {
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return false;
  }
}

async function once(binary) {
  const home = freshHome();
  const work = mkdtempSync(join(tmpdir(), 'morvale-bench-'));
  const stamp = join(work, 'exec_ns');
  const pidFile = join(work, 'pid');
  const wrapper = join(work, 'wrapper');
  writeFileSync(wrapper, `#!/bin/sh\necho $$ > "${pidFile}"\ndate +%s%N > "${stamp}"\nexec "${binary}" "$@" >/dev/null 2>&1\n`);
  chmodSync(wrapper, 0o755);
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: { ...process.env, ...home.env }, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) break;
    } catch {}
    if (i > 200) throw new Error('WebKitWebDriver did not start');
    await sleep(25);
  }
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } } },
    }),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`session: ${JSON.stringify(json.value)}`);
  const s = new Session(base, json.value.sessionId, driver, '', '');
  try {
    await s.waitFor('return document.readyState === "complete" && performance.timing.loadEventStart > 0', 30000);
    const t = await s.script('return [performance.timing.navigationStart, performance.timing.loadEventStart]');
    const exec = Number(readFileSync(stamp, 'utf8').trim()) / 1e6;
    // The application's tree mounts after the load event; an empty root has not drawn yet.
    await s.waitFor(`const root = document.getElementById('root');
      if (root && !root.childElementCount) return false;
      const f = document.querySelector('.auth_container_2');
      return !f || f.getAnimations().every((a) => a.playState === 'finished')`, 30000);
    const box = await s.script(`const l = document.querySelector('.logo');
      if (!l) return null;
      const r = l.getBoundingClientRect();
      const w = l.offsetWidth * 1.15 + 4, h = l.offsetHeight * 1.15 + 4; // its pulse peaks at 1.15
      return [screenX + r.left + r.width / 2 - w / 2, screenY + r.top + r.height / 2 - h / 2, w, h].map(Math.round)`);
    return { nav: t[0] - exec, load: t[1] - exec, box };
  } finally {
    await s.quit();
    // Whatever the driver left running ends here, so runs never overlap.
    const pid = Number(readFileSync(pidFile, 'utf8'));
    for (let i = 0; i < 50 && alive(pid); i++) {
      if (i === 0) process.kill(pid, 'SIGTERM');
      await sleep(100);
    }
    if (alive(pid)) process.kill(pid, 'SIGKILL');
    await sleep(300);
    home.cleanup();
    rmSync(work, { recursive: true, force: true });
  }
}

const [runs, ...programs] = process.argv.slice(2);
const results = programs.map((p) => ({ label: p.split('=')[0], binary: p.slice(p.indexOf('=') + 1), nav: [], load: [], box: null }));
// Interleaved, so drift in machine load hits every program alike.
for (let r = 0; r < Number(runs); r++) {
  for (const p of results) {
    const { nav, load, box } = await once(p.binary);
    p.nav.push(nav);
    p.load.push(load);
    p.box ??= box;
  }
}
for (const p of results) console.log(`${p.label} ${p.nav.map(Math.round).join(',')} ${p.load.map(Math.round).join(',')}`);
for (const p of results) if (p.box) console.log(`box ${p.label} ${p.box.join(',')}`);
