import { afterEach, describe, expect, it, vi } from 'vitest';

import { BridgeShim } from './bridgeShim';
import { invoke, join, listen, setTransport, ShellWebSocket } from './bridge';

describe('bridge', () => {
  afterEach(() => setTransport(new BridgeShim()));

  it('rejects with the plain error text', async () => {
    setTransport(new BridgeShim());
    await expect(invoke('read_json', { filename: 'x.json' })).rejects.toBe('Файл не найден');
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('delivers events until unlisten', async () => {
    const shim = new BridgeShim();
    setTransport(shim);
    const seen = vi.fn();
    const unlisten = await listen<string[]>('deep-link://new-url', (e) => seen(e.payload));
    shim.emit('deep-link://new-url', ['mrvl://anime?id=5']);
    unlisten();
    shim.emit('deep-link://new-url', ['mrvl://anime?id=6']);
    expect(seen.mock.calls).toEqual([[['mrvl://anime?id=5']]]);
  });

  it('joins paths through the shell', async () => {
    setTransport(new BridgeShim());
    expect(await join('/data', 'frags', 'a.ts')).toBe('/data/frags/a.ts');
  });

  it('hands socket messages that arrive before connect resolves to the first listener', async () => {
    const shim = new BridgeShim();
    let onMessage = 0;
    shim.handle('plugin:websocket|connect', ({ onMessage: cb }) => {
      onMessage = Number(cb);
      shim.deliver(onMessage, { type: 'Text', data: 'hello' });
      return 7;
    });
    setTransport(shim);
    const ws = await ShellWebSocket.connect('ws://x');
    const got: unknown[] = [];
    ws.addListener((m) => got.push(m));
    expect(ws.id).toBe(7);
    expect(got).toEqual([{ type: 'Text', data: 'hello' }]);
  });
});
