// Shared set-up of the browser tests that run against the fake service.
import { rmSync } from 'node:fs';
import { after, afterEach, before } from 'node:test';

import { start } from '../fake-service/main.mjs';
import { buildFrontend, launch, serve } from './harness.mjs';
import { openAppWith, waitFor } from './service.mjs';

/** Builds, serves, launches and starts the fake once per file; faults and log reset per test. */
export function serviceSuite() {
  const env = {};
  before(async () => {
    env.dist = buildFrontend();
    env.server = await serve(env.dist);
    env.chromium = await launch();
    env.svc = await start({ ephemeral: true });
  });
  after(async () => {
    await env.chromium?.close();
    env.server?.close();
    await env.svc?.close();
    if (env.dist) rmSync(env.dist, { recursive: true, force: true });
  });
  // A test's sockets end with it: the next test counts only its own connections.
  afterEach(async () => {
    env.svc.faults.clear();
    const left = () => env.svc.events.connections.length + env.svc.hubs.hubs.size;
    await waitFor(() => left() === 0, { timeout: 5000 }).catch(() => {
      throw new Error(`the test left ${env.svc.events.connections.length} events connection(s) and ${env.svc.hubs.hubs.size} hub(s) open`);
    });
    env.svc.log.clear();
  });
  env.withApp = async (options, fn) => {
    const app = await openAppWith(env.chromium.browser, env.server.url, env.svc, options);
    try {
      await fn(app);
    } finally {
      await app.close();
    }
  };
  return env;
}

export const userShown = (page, name) =>
  page.waitForFunction((n) => document.querySelector('.nav-user-name')?.textContent === n, name);
