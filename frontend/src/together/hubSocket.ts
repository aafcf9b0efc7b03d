// The shared viewing's own socket to its hub, through the shell's WebSocket client. It
// reconnects every 3 s while the page is shown and closes for good when the page goes.
import { type SocketMessage, ShellWebSocket } from '../core/bridge';
import { getAccessToken } from '../core/persistence/tokens';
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

// The shell reports a broken connection as a plain text; frames come as {type, data}.
const reportsBrokenConnection = (m: unknown) => String(m).includes('error');

export function createHubSocket(url: () => string, onMessage: (m: HubMessage) => void): HubSocket {
  let socket: ShellWebSocket | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;
  const closedHere = new WeakSet<ShellWebSocket>();

  const close = (s: ShellWebSocket) => {
    closedHere.add(s);
    s.disconnect().catch(() => {});
  };

  const scheduleHubReconnect = () => {
    if (stopped || timer !== undefined) return;
    timer = setTimeout(() => {
      timer = undefined;
      console.log('🔄 Повторное подключение...');
      void connectHub(true);
    }, HUB_RECONNECT_MS);
  };

  const handle = (s: ShellWebSocket) => (m: SocketMessage | string) => {
    if (s !== socket || closedHere.has(s)) return;
    if (reportsBrokenConnection(m)) {
      socket = null;
      close(s);
      scheduleHubReconnect();
      return;
    }
    if (typeof m === 'object' && m?.type === 'Close') {
      // The hub ended the connection: sends would go nowhere, so connect again.
      closedHere.add(s);
      socket = null;
      scheduleHubReconnect();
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
    if (stopped || (socket && !reconnect)) return;
    try {
      const opened = await ShellWebSocket.connect(url(), { Authorization: `Bearer ${token}` });
      if (stopped) {
        close(opened);
        return;
      }
      if (socket && socket !== opened) close(socket);
      socket = opened;
      console.log('✅ WT WebSocket подключен');
      opened.addListener(handle(opened) as (m: SocketMessage) => void);
    } catch (e) {
      console.error('❌ Ошибка при подключении:', e);
      scheduleHubReconnect();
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
      stopped = true;
      clearTimeout(timer);
      timer = undefined;
      if (socket) close(socket);
      socket = null;
    },
  };
}
