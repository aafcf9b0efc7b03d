import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { BridgeShim } from '../core/bridgeShim';
import { setToken } from '../core/persistence/tokens';
import { quietShell } from '../test/shell';
import { closeFrame, type FakeSockets, fakeSockets } from '../test/sockets';
import type { HubMessage } from './hubRules';
import { createHubSocket, HUB_RECONNECT_MS } from './hubSocket';

let shim: BridgeShim;
let ws: FakeSockets;

beforeEach(() => {
  vi.useFakeTimers();
  shim = quietShell();
  ws = fakeSockets(shim, 200, 'HTTP error: 503 Service Unavailable');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const text = (data: unknown) => ({ type: 'Text', data: typeof data === 'string' ? data : JSON.stringify(data) });

function hub() {
  const messages: HubMessage[] = [];
  const socket = createHubSocket(() => 'ws://main/ws3/connect?subs=hub_k', (m) => messages.push(m));
  return { socket, messages };
}

describe('hub socket', () => {
  it('opens with the bearer token of each attempt and no client tag; a second connect does nothing', async () => {
    setToken('access', 'tok-1', 600);
    const { socket } = hub();
    ws.refuse = 1;
    await socket.connect();
    setToken('access', 'tok-2', 600);
    await vi.advanceTimersByTimeAsync(HUB_RECONNECT_MS);
    await socket.connect();
    expect(ws.attempts()).toBe(2);
    expect(ws.connects.map((c) => [c.url, c.headers])).toEqual([['ws://main/ws3/connect?subs=hub_k', { Authorization: 'Bearer tok-2' }]]);
    expect(socket.open).toBe(true);
    const logged = JSON.stringify([...vi.mocked(console.log).mock.calls, ...vi.mocked(console.error).mock.calls]);
    expect(logged).not.toContain('tok-');
  });

  it('without a stored token the header reads Bearer null', async () => {
    const { socket } = hub();
    await socket.connect();
    expect(ws.connects[0].headers).toEqual({ Authorization: 'Bearer null' });
  });

  it('hands over hub states and chat lines; other keys, bad JSON and other frames are passed over', async () => {
    const { socket, messages } = hub();
    await socket.connect();
    const state = { owner: 'demo', users: [] };
    for (const m of [
      text('{not json'),
      { type: 'Ping', data: [] },
      { type: 'Binary', data: [1, 2] },
      text({ key: 'other', value: {} }),
      text({ key: 'hub_info', value: state }),
      text({ key: 'hub_message', value: { ID: 1, user_name: 'demo', text: 'error' } }),
    ])
      shim.deliver(ws.last().onMessage, m);
    expect(messages).toEqual([
      { key: 'hub_info', value: state },
      { key: 'hub_message', value: { ID: 1, user_name: 'demo', text: 'error' } },
    ]);
    await vi.advanceTimersByTimeAsync(HUB_RECONNECT_MS * 2);
    expect([ws.attempts(), ws.sent.length]).toEqual([1, 0]);
  });

  it('a broken-connection report closes the socket and reopens it 3 s later', async () => {
    const { socket } = hub();
    await socket.connect();
    shim.deliver(ws.last().onMessage, 'IO error: Connection reset by peer');
    await vi.advanceTimersByTimeAsync(0);
    expect(ws.sent).toEqual([{ id: 200, message: closeFrame }]);
    expect(socket.send('x')).toBe(false);
    await vi.advanceTimersByTimeAsync(HUB_RECONNECT_MS);
    expect(ws.connects.map((c) => c.id)).toEqual([200, 201]);
    expect(socket.send('x')).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(ws.sent[1]).toEqual({ id: 201, message: { type: 'Text', data: 'x' } });
  });

  it('a Close frame from the hub connects again instead of sending into nothing', async () => {
    const { socket } = hub();
    await socket.connect();
    shim.deliver(ws.last().onMessage, { type: 'Close', data: { code: 1001, reason: 'going away' } });
    expect(socket.open).toBe(false);
    await vi.advanceTimersByTimeAsync(HUB_RECONNECT_MS);
    expect([ws.connects.length, socket.open]).toEqual([2, true]);
  });

  it('refused openings are retried every 3 s without limit', async () => {
    ws.refuse = 3;
    const { socket } = hub();
    await socket.connect();
    await vi.advanceTimersByTimeAsync(HUB_RECONNECT_MS * 3);
    expect([ws.attempts(), ws.connects.length]).toEqual([4, 1]);
  });

  it('stop drops a pending reconnection', async () => {
    ws.refuse = 1;
    const { socket } = hub();
    await socket.connect();
    socket.stop();
    await vi.advanceTimersByTimeAsync(HUB_RECONNECT_MS * 3);
    expect(ws.attempts()).toBe(1);
  });

  it('a socket that opens after stop is closed at once and kept by nobody', async () => {
    let release!: () => void;
    ws.opening = new Promise((r) => (release = r));
    const { socket, messages } = hub();
    const pending = socket.connect();
    socket.stop();
    release();
    await pending;
    await vi.advanceTimersByTimeAsync(0);
    expect(ws.sent).toEqual([{ id: 200, message: closeFrame }]);
    expect(socket.open).toBe(false);
    shim.deliver(ws.connects[0].onMessage, text({ key: 'hub_info', value: { owner: 'x' } }));
    expect(messages).toEqual([]);
  });
});
