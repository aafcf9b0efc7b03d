// Test helpers: a fresh in-memory shell per test, and a clean web-view storage.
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

export const commandsOf = (shim: BridgeShim) => shim.calls.map((c) => c.cmd);
