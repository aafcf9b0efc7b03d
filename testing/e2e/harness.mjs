// Drives the real binary through WebKitWebDriver (W3C WebDriver over HTTP).
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { holdLocalProfile } from '../fake-service/main.mjs';

const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const appBinary = process.env.MORVALE_BINARY ?? join(root, 'build/local/src/morvale');

export function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What `promise` gives, or undefined once `ms` have passed (a hang bound that leaves
// no timer behind).
export function within(promise, ms) {
  let timer;
  const bound = new Promise((r) => (timer = setTimeout(r, ms)));
  return Promise.race([promise, bound]).finally(() => clearTimeout(timer));
}

// Every folder the harness makes goes when its session stops, and whatever is left
// (a failed start, a test that never stopped its session) when the process ends.
const folders = new Set();
const removeFolder = (dir) => {
  folders.delete(dir);
  rmSync(dir, { recursive: true, force: true });
};
process.once('exit', () => [...folders].forEach(removeFolder));

// A fresh data and runtime folder per test, so runs never share state or instances.
export function freshHome() {
  const dir = mkdtempSync(join(tmpdir(), 'morvale-e2e-'));
  folders.add(dir);
  const runtime = join(dir, 'run');
  const data = join(dir, 'data');
  mkdirSync(runtime, { mode: 0o700 });
  mkdirSync(data);
  return {
    dir,
    env: { XDG_RUNTIME_DIR: runtime, XDG_DATA_HOME: data, HOME: dir },
    cleanup: () => removeFolder(dir),
  };
}

export class Session {
  constructor(base, id, driver, work) {
    Object.assign(this, { base, id, driver, work, exitFile: join(work, 'exit'), stdoutFile: join(work, 'stdout') });
  }

  async cmd(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  script(source, ...args) {
    return this.cmd('POST', '/execute/sync', { script: source, args });
  }

  // Runs `source` as an async function body; its resolved value comes back.
  async run(source, ...args) {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async () => { ${source} })().then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`;
    const r = await this.cmd('POST', '/execute/async', { script: wrapped, args });
    if (r && 'err' in r) throw new Error(r.err);
    return r?.ok;
  }

  // Calls the shell from the page; answers { ok } or { err } with the rejection text.
  invoke(cmd, args = {}) {
    return this.run(
      `try { return { ok: await window.__MORVALE_SHELL__.invoke(arguments[0], arguments[1]) }; }
       catch (e) { return { err: e }; }`,
      cmd,
      args,
    );
  }

  async waitFor(source, timeoutMs = 10000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.script(source).catch(() => undefined);
      if (v) return v;
      if (Date.now() > until) throw new Error(`timed out waiting for: ${source}`);
      await sleep(100);
    }
  }

  // The application's exit code once it has ended, or undefined.
  async exitCode(timeoutMs = 10000) {
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      if (existsSync(this.exitFile)) {
        const t = readFileSync(this.exitFile, 'utf8').trim();
        if (t) return Number(t);
      }
      await sleep(100);
    }
    return undefined;
  }

  stdout() {
    return existsSync(this.stdoutFile) ? readFileSync(this.stdoutFile, 'utf8') : '';
  }

  // Ends the application and the driver and removes the run folder and the home the
  // harness made (a home the caller gave is the caller's). Stopping again answers the
  // first stop's promise.
  quit() {
    this.stopping ??= (async () => {
      if (this.id) await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' }).catch(() => {});
      await stopDriver(this.driver);
      removeFolder(this.work);
      this.home?.cleanup();
    })();
    return this.stopping;
  }
}

// A driver killed by a signal has no exit code, only a signal code.
const ended = (child) => child.exitCode !== null || child.signalCode !== null;

function stopDriver(driver) {
  if (ended(driver)) return Promise.resolve();
  const exited = new Promise((r) => driver.once('exit', r));
  driver.kill('SIGTERM');
  const hard = setTimeout(() => driver.kill('SIGKILL'), 5000);
  return exited.finally(() => clearTimeout(hard));
}

// Starts WebKitWebDriver and a session that launches the app with --automation.
// The app runs through a wrapper that records its exit code and standard output.
// ready: wait for the page to load (an application that ends at once never gets there).
// The local build talks to the local profile's fixed ports: the process holds the
// profile's lock first, so another run's fake service never answers this application.
export async function startApp({ env = {}, args = [], binary = appBinary, ready = true } = {}) {
  await holdLocalProfile();
  const home = env.XDG_RUNTIME_DIR ? null : freshHome();
  const allEnv = { ...process.env, ...(home?.env ?? {}), ...env };
  const work = mkdtempSync(join(tmpdir(), 'morvale-run-'));
  folders.add(work);
  const stdoutFile = join(work, 'stdout');
  const wrapper = join(work, 'morvale-wrapper');
  writeFileSync(
    wrapper,
    `#!/bin/sh\n"${binary}" "$@" > "${stdoutFile}" 2> "${stdoutFile}.err"\necho $? > "${join(work, 'exit')}"\n`,
  );
  chmodSync(wrapper, 0o755);

  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: allEnv, stdio: 'ignore' });
  const session = new Session(`http://127.0.0.1:${port}`, undefined, driver, work);
  session.home = home;
  session.env = allEnv;
  try {
    for (let i = 0; ; i++) {
      try {
        const r = await fetch(`${session.base}/status`);
        if (r.ok) break;
      } catch {}
      if (i > 100) throw new Error('WebKitWebDriver did not start');
      await sleep(50);
    }
    // The driver waits for an application that has ended as long as the request
    // lasts: the request is given up once the wrapper has written the exit code.
    const gone = new AbortController();
    const created = fetch(`${session.base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      signal: gone.signal,
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation', ...args] },
          },
        },
      }),
    }).then((res) => res.json().then((json) => ({ res, json })));
    const watch = (async () => {
      while (!gone.signal.aborted) {
        if (existsSync(session.exitFile)) return gone.abort();
        await sleep(100);
      }
    })();
    let answer;
    try {
      answer = await created;
    } catch (e) {
      if (!gone.signal.aborted) throw e;
      const err = existsSync(`${stdoutFile}.err`) ? readFileSync(`${stdoutFile}.err`, 'utf8').trim() : '';
      throw new Error(`the application ended before its session began: ${err.split('\n').slice(-5).join('\n')}`);
    } finally {
      gone.abort();
      await watch;
    }
    if (!answer.res.ok) throw new Error(`session: ${JSON.stringify(answer.json.value)}`);
    session.id = answer.json.value.sessionId;
    if (ready) await session.waitFor('return document.readyState === "complete"');
    return session;
  } catch (e) {
    // A start that fails leaves no driver, application or folder behind.
    await session.quit();
    throw e;
  }
}

// Launches the binary directly, the way a user's later launch would (no driver), with
// the given environment over this process's (DISPLAY included). `done` resolves with
// the exit code and what it wrote once it has ended.
export function launchApp({ env = {}, args = [] } = {}) {
  const child = spawn(appBinary, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const done = new Promise((res) => child.once('close', (code, signal) => res({ code, signal, stdout, stderr })));
  return { child, done };
}

// The processes of one runtime folder's application whose executable passes `isExe`.
function processesOf(env, isExe) {
  const mark = `XDG_RUNTIME_DIR=${env.XDG_RUNTIME_DIR}\0`;
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!isExe(readlinkSync(`/proc/${entry}/exe`))) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').includes(mark)) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

// Our application's processes for one runtime folder (not their web processes).
export function appProcesses(env) {
  const exe = realpathSync(appBinary);
  return processesOf(env, (path) => path === exe);
}

// The web processes WebKit started for that application (inside its sandbox).
export function webProcesses(env) {
  return processesOf(env, (path) => path.endsWith('/WebKitWebProcess'));
}

