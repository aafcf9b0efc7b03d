// The events socket, opened through the shell's WebSocket client on the main API host.
// The player pages send viewing progress on whatever socket the reference holds; a
// reconnection replaces it there.
import { apiHosts, clientTag, CLIENT_HEADER } from './apiHosts';
import { type SocketMessage, ShellWebSocket } from './bridge';
import { getAccessToken } from './persistence/tokens';
import { createReconnectLoop, reportsBrokenConnection } from './reconnectLoop';

export const RECONNECT_MS = 3000;

export interface SocketRef {
  current: ShellWebSocket | null;
}

/** ws:// or wss:// on the main host, whatever host the REST client is on. */
export const eventsSocketUrl = () => `${apiHosts[0].replace(/^http/, 'ws')}events/ws/connect`;

export async function eventsSocketHeaders(): Promise<Record<string, string>> {
  return { Authorization: `Bearer ${getAccessToken()}`, [CLIENT_HEADER]: await clientTag() };
}

export interface EventsSocket {
  connect(reconnect?: boolean): Promise<void>;
  /** Closes the socket and stops reconnecting (sign-out); connect() starts again. */
  stop(): void;
}

export function createEventsSocket(ref: SocketRef): EventsSocket {
  // Each stop() starts a new epoch; a connection that opens after one is closed at once.
  let epoch = 0;
  // Remembers the sockets this page closed itself: their Close echo is not a reason to reconnect.
  const loop = createReconnectLoop(RECONNECT_MS, () => void connect(true));

  const onMessage = (socket: ShellWebSocket) => (m: SocketMessage | string) => {
    const current = ref.current === socket;
    if (reportsBrokenConnection(m)) {
      if (current && !loop.isClosed(socket)) {
        loop.close(socket);
        loop.schedule();
      }
    } else if (typeof m === 'object' && m?.type === 'Close' && current && !loop.isClosed(socket)) {
      // The server ended the connection: treat it like a broken one.
      loop.markClosed(socket);
      loop.schedule();
    }
    console.log('📩 Сообщение от сервера:', m, typeof m === 'object' ? m?.type : typeof m, typeof m === 'object' ? m?.data : m);
  };

  async function connect(reconnect = false): Promise<void> {
    if (ref.current && !reconnect) return;
    loop.resume();
    const mine = epoch;
    try {
      const socket = await ShellWebSocket.connect(eventsSocketUrl(), await eventsSocketHeaders());
      if (mine !== epoch) {
        loop.close(socket);
        return;
      }
      ref.current = socket;
      console.log('✅ WebSocket подключен');
      socket.addListener(onMessage(socket) as (m: SocketMessage) => void);
    } catch (e) {
      console.error('❌ Ошибка при подключении:', e);
      if (mine === epoch) loop.schedule();
    }
  }

  return {
    connect,
    stop() {
      loop.stop();
      epoch++;
      const socket = ref.current;
      ref.current = null;
      if (socket) loop.close(socket);
    },
  };
}
