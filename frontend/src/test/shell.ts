// Test helpers: a fresh in-memory shell per test, and a clean web-view storage.
import { vi } from 'vitest';

import { setTransport } from '../core/bridge';
import { BridgeShim } from '../core/bridgeShim';

export function freshShell(): BridgeShim {
  const shim = new BridgeShim();
  setTransport(shim);
  return shim;
}

export function clearWebStorage(): void {
  localStorage.clear();
  for (const c of document.cookie.split('; ')) {
    const name = c.split('=')[0];
    if (name) document.cookie = `${name}=; max-age=-1`;
  }
}

type ConsoleLevel = 'log' | 'error' | 'warn';

/** The usual start of a page test: a fresh shell, clean storage and the console's chatter silenced. */
export function quietShell(silenced: ConsoleLevel[] = ['log', 'error']): BridgeShim {
  const shim = freshShell();
  clearWebStorage();
  for (const level of silenced) vi.spyOn(console, level).mockImplementation(() => {});
  return shim;
}

export const commandsOf = (shim: BridgeShim) => shim.calls.map((c) => c.cmd);
