// Test helper: the shell's WebSocket client in the shim, recording each opening and each
// frame sent, and refusing as many openings as asked.
import type { BridgeShim } from '../core/bridgeShim';

export interface FakeSockets {
  /** Each opening: its url, headers, callback id and the socket id handed back. */
  connects: { url: unknown; headers: unknown; onMessage: number; id: number }[];
  sent: { id: number; message: unknown }[];
  /** How many of the next openings fail. */
  refuse: number;
  /** Openings wait for this while it is set. */
  opening?: Promise<void>;
  /** Every opening tried, refused ones included. */
  attempts(): number;
  last(): FakeSockets['connects'][number];
}

/** The frame the shell sends when the page closes a socket. */
export const closeFrame = { type: 'Close', data: { code: 1000, reason: 'Disconnected by client' } };

export function fakeSockets(shim: BridgeShim, firstId: number, refusal: string): FakeSockets {
  const sockets: FakeSockets = {
    connects: [],
    sent: [],
    refuse: 0,
    attempts: () => shim.calls.filter((c) => c.cmd === 'plugin:websocket|connect').length,
    last: () => sockets.connects[sockets.connects.length - 1],
  };
  shim.handle('plugin:websocket|connect', async ({ url, onMessage, config }) => {
    if (sockets.opening) await sockets.opening;
    if (sockets.refuse > 0) {
      sockets.refuse--;
      throw refusal;
    }
    const id = sockets.connects.length + firstId;
    sockets.connects.push({ url, headers: (config as { headers: unknown }).headers, onMessage: Number(onMessage), id });
    return id;
  });
  shim.handle('plugin:websocket|send', ({ id, message }) => void sockets.sent.push({ id: Number(id), message }));
  return sockets;
}
