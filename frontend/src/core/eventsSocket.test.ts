import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { quietShell } from '../test/shell';
import { closeFrame, type FakeSockets, fakeSockets } from '../test/sockets';
import { forgetClientTag } from './apiClient';
import type { BridgeShim } from './bridgeShim';
import { createEventsSocket, RECONNECT_MS, type SocketRef } from './eventsSocket';
import { setToken } from './persistence/tokens';

let shim: BridgeShim;
let ws: FakeSockets;

beforeEach(() => {
  vi.useFakeTimers();
  shim = quietShell();
  forgetClientTag();
  ws = fakeSockets(shim, 100, 'HTTP error: 401 Unauthorized');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function opened() {
  const ref: SocketRef = { current: null };
  const socket = createEventsSocket(ref);
  await socket.connect();
  return { ref, socket };
}

describe('events socket', () => {
  it('connects to the main host with the bearer token and the client tag', async () => {
    setToken('access', 'acc-9', 600);
    const { ref } = await opened();
    expect(ws.connects.map((c) => [c.url, c.headers])).toEqual([
      ['ws://127.0.0.1:18101/events/ws/connect', { Authorization: 'Bearer acc-9', 'MorVale-From': 'desktop/win/1.0.0' }],
    ]);
    expect(ref.current?.id).toBe(100);
  });

  it('without an access token the header reads Bearer null; the tag falls back to 0.1', async () => {
    shim.handle('plugin:app|version', () => Promise.reject('no'));
    await opened();
    expect(ws.connects[0].headers).toEqual({ Authorization: 'Bearer null', 'MorVale-From': 'desktop/win/0.1' });
  });

  it('a second connect without reconnection does nothing', async () => {
    const { socket } = await opened();
    await socket.connect();
    expect(ws.connects).toHaveLength(1);
  });

  it('a refused opening is retried every 3 s', async () => {
    ws.refuse = 2;
    const { ref } = await opened();
    expect([ws.attempts(), ref.current]).toEqual([1, null]);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS - 1);
    expect(ws.attempts()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect([ws.attempts(), ws.connects.length]).toEqual([2, 0]);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect([ws.attempts(), ws.connects.length, ref.current?.id]).toEqual([3, 1, 100]);
  });

  it.each([
    ['a broken-connection report', 'WebSocket protocol error: Connection reset without closing handshake', [closeFrame]],
    ['a Close frame from the server', { type: 'Close', data: { code: 1001, reason: 'going away' } }, []],
  ])('%s reconnects after 3 s into the same reference', async (_, message, closesSent) => {
    const { ref } = await opened();
    shim.deliver(ws.last().onMessage, message);
    expect(ws.sent.map((s) => s.message)).toEqual(closesSent);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect(ws.connects).toHaveLength(2);
    expect(ref.current?.id).toBe(101);
    // The old socket's later reports change nothing.
    shim.deliver(ws.connects[0].onMessage, 'IO error: broken pipe');
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect(ws.connects).toHaveLength(2);
  });

  it('a Text frame holding "error" and other frames do not reconnect', async () => {
    await opened();
    for (const m of [{ type: 'Text', data: '{"error":"x"}' }, { type: 'Ping', data: [] }])
      shim.deliver(ws.last().onMessage, m);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 2);
    expect([ws.connects.length, ws.sent.length]).toEqual([1, 0]);
  });

  it('stop closes with 1000, clears the reference, and the echo of that close does not reconnect', async () => {
    const { ref, socket } = await opened();
    socket.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(ws.sent).toEqual([{ id: 100, message: closeFrame }]);
    expect(ref.current).toBeNull();
    shim.deliver(ws.last().onMessage, { type: 'Close', data: { code: 1000, reason: '' } });
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 2);
    expect(ws.connects).toHaveLength(1);
    // Connecting again (the next user) opens a new socket with the token of that moment.
    setToken('access', 'acc-next', 600);
    await socket.connect();
    expect(ws.connects.map((c) => (c.headers as Record<string, string>).Authorization)).toEqual(['Bearer null', 'Bearer acc-next']);
  });

  it('stop during a pending retry cancels it', async () => {
    ws.refuse = 1;
    const { socket } = await opened();
    socket.stop();
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 2);
    expect([ws.attempts(), ws.connects.length]).toEqual([1, 0]);
  });
});
