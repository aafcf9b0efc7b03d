// The shared viewing's own socket to its hub, through the shell's WebSocket client. It
// reconnects every 3 s while the page is shown and closes for good when the page goes.
import { type SocketMessage, ShellWebSocket } from '../core/bridge';
import { getAccessToken } from '../core/persistence/tokens';
import { createReconnectLoop, reportsBrokenConnection } from '../core/reconnectLoop';
import { parseHubFrame, type HubMessage } from './hubRules';

export const HUB_RECONNECT_MS = 3000;

export interface HubSocket {
  /** Opens the socket; without `reconnect` it does nothing while one is open. */
  connect(reconnect?: boolean): Promise<void>;
  /** Sends a text frame; false when there is no socket to send on. */
  send(text: string): boolean;
  readonly open: boolean;
  /** Ends the connection for good (the page is left). */
  stop(): void;
}

export function createHubSocket(url: () => string, onMessage: (m: HubMessage) => void): HubSocket {
  let socket: ShellWebSocket | null = null;
  const loop = createReconnectLoop(HUB_RECONNECT_MS, () => void connectHub(true));

  const handle = (s: ShellWebSocket) => (m: SocketMessage | string) => {
    if (s !== socket || loop.isClosed(s)) return;
    if (reportsBrokenConnection(m)) {
      socket = null;
      loop.close(s);
      loop.schedule();
      return;
    }
    if (typeof m === 'object' && m?.type === 'Close') {
      // The hub ended the connection: sends would go nowhere, so connect again.
      loop.markClosed(s);
      socket = null;
      loop.schedule();
      return;
    }
    if (typeof m !== 'object' || m?.type !== 'Text') {
      console.log('WT: кадр без текста пропущен', typeof m === 'object' ? m?.type : typeof m);
      return;
    }
    let message: HubMessage | undefined;
    try {
      message = parseHubFrame(m.data);
    } catch (e) {
      console.error('WT: не удалось разобрать сообщение', e);
      return;
    }
    if (message) onMessage(message);
  };

  async function connectHub(reconnect = false): Promise<void> {
    const token = getAccessToken();
    if (loop.stopped || (socket && !reconnect)) return;
    try {
      const opened = await ShellWebSocket.connect(url(), { Authorization: `Bearer ${token}` });
      if (loop.stopped) {
        loop.close(opened);
        return;
      }
      if (socket && socket !== opened) loop.close(socket);
      socket = opened;
      console.log('✅ WT WebSocket подключен');
      opened.addListener(handle(opened) as (m: SocketMessage) => void);
    } catch (e) {
      console.error('❌ Ошибка при подключении:', e);
      loop.schedule();
    }
  }

  return {
    connect: connectHub,
    send(text) {
      if (!socket) return false;
      socket.send(text).catch(() => {});
      return true;
    },
    get open() {
      return socket !== null;
    },
    stop() {
      loop.stop();
      if (socket) loop.close(socket);
      socket = null;
    },
  };
}
