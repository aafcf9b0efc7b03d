import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { clearWebStorage, freshShell } from '../test/shell';
import { forgetClientTag } from './apiClient';
import type { BridgeShim } from './bridgeShim';
import { createEventsSocket, RECONNECT_MS, type SocketRef } from './eventsSocket';
import { setToken } from './persistence/tokens';

let shim: BridgeShim;
// Each connect call: its callback id and the socket id handed back.
let connects: { url: unknown; headers: unknown; onMessage: number; id: number }[];
let sent: { id: number; message: unknown }[];
let refuse: number;

beforeEach(() => {
  vi.useFakeTimers();
  shim = freshShell();
  clearWebStorage();
  forgetClientTag();
  connects = [];
  sent = [];
  refuse = 0;
  shim.handle('plugin:websocket|connect', ({ url, onMessage, config }) => {
    if (refuse > 0) {
      refuse--;
      throw 'HTTP error: 401 Unauthorized';
    }
    const id = connects.length + 100;
    connects.push({ url, headers: (config as { headers: unknown }).headers, onMessage: Number(onMessage), id });
    return id;
  });
  shim.handle('plugin:websocket|send', ({ id, message }) => void sent.push({ id: Number(id), message }));
  for (const level of ['log', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const attempts = () => shim.calls.filter((c) => c.cmd === 'plugin:websocket|connect').length;
const closeFrame = { type: 'Close', data: { code: 1000, reason: 'Disconnected by client' } };

async function opened() {
  const ref: SocketRef = { current: null };
  const socket = createEventsSocket(ref);
  await socket.connect();
  return { ref, socket, last: () => connects[connects.length - 1] };
}

describe('events socket', () => {
  it('connects to the main host with the bearer token and the client tag', async () => {
    setToken('access', 'acc-9', 600);
    const { ref } = await opened();
    expect(connects.map((c) => [c.url, c.headers])).toEqual([
      ['ws://127.0.0.1:48101/events/ws/connect', { Authorization: 'Bearer acc-9', 'MorVale-From': 'desktop/win/1.0.0' }],
    ]);
    expect(ref.current?.id).toBe(100);
  });

  it('without an access token the header reads Bearer null; the tag falls back to 0.1', async () => {
    shim.handle('plugin:app|version', () => Promise.reject('no'));
    await opened();
    expect(connects[0].headers).toEqual({ Authorization: 'Bearer null', 'MorVale-From': 'desktop/win/0.1' });
  });

  it('a second connect without reconnection does nothing', async () => {
    const { socket } = await opened();
    await socket.connect();
    expect(connects).toHaveLength(1);
  });

  it('a refused opening is retried every 3 s', async () => {
    refuse = 2;
    const { ref } = await opened();
    expect([attempts(), ref.current]).toEqual([1, null]);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS - 1);
    expect(attempts()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect([attempts(), connects.length]).toEqual([2, 0]);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect([attempts(), connects.length, ref.current?.id]).toEqual([3, 1, 100]);
  });

  it.each([
    ['a broken-connection report', 'WebSocket protocol error: Connection reset without closing handshake', [closeFrame]],
    ['a Close frame from the server', { type: 'Close', data: { code: 1001, reason: 'going away' } }, []],
  ])('%s reconnects after 3 s into the same reference', async (_, message, closesSent) => {
    const { ref, last } = await opened();
    shim.deliver(last().onMessage, message);
    expect(sent.map((s) => s.message)).toEqual(closesSent);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect(connects).toHaveLength(2);
    expect(ref.current?.id).toBe(101);
    // The old socket's later reports change nothing.
    shim.deliver(connects[0].onMessage, 'IO error: broken pipe');
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect(connects).toHaveLength(2);
  });

  it('a Text frame holding "error" and other frames do not reconnect', async () => {
    const { last } = await opened();
    for (const m of [{ type: 'Text', data: '{"error":"x"}' }, { type: 'Ping', data: [] }])
      shim.deliver(last().onMessage, m);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 2);
    expect([connects.length, sent.length]).toEqual([1, 0]);
  });

  it('stop closes with 1000, clears the reference, and the echo of that close does not reconnect', async () => {
    const { ref, socket, last } = await opened();
    socket.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([{ id: 100, message: closeFrame }]);
    expect(ref.current).toBeNull();
    shim.deliver(last().onMessage, { type: 'Close', data: { code: 1000, reason: '' } });
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 2);
    expect(connects).toHaveLength(1);
    // Connecting again (the next user) opens a new socket with the token of that moment.
    setToken('access', 'acc-next', 600);
    await socket.connect();
    expect(connects.map((c) => (c.headers as Record<string, string>).Authorization)).toEqual(['Bearer null', 'Bearer acc-next']);
  });

  it('stop during a pending retry cancels it', async () => {
    refuse = 1;
    const { socket } = await opened();
    socket.stop();
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 2);
    expect([attempts(), connects.length]).toEqual([1, 0]);
  });
});
