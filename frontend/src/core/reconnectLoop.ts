// What the page's own sockets share: the sockets closed from this side, so that their Close
// echo and late reports count for nothing, and one reconnection at a time after a fixed delay.
import type { ShellWebSocket } from './bridge';

// The shell reports a broken connection as a plain text; frames come as {type, data}
// records, whose text form never holds the word.
export const reportsBrokenConnection = (m: unknown) => String(m).includes('error');

export interface ReconnectLoop {
  /** Closes a socket from this side. */
  close(socket: ShellWebSocket): void;
  /** Notes a socket the other end has closed, so it is neither closed nor reconnected twice. */
  markClosed(socket: ShellWebSocket): void;
  isClosed(socket: ShellWebSocket): boolean;
  /** Reconnects after the delay, unless stopped or a reconnection is already waiting. */
  schedule(): void;
  readonly stopped: boolean;
  /** Drops the waiting reconnection and schedules none until resume(). */
  stop(): void;
  resume(): void;
}

export function createReconnectLoop(delayMs: number, reconnect: () => void): ReconnectLoop {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;
  const closedHere = new WeakSet<ShellWebSocket>();

  return {
    close(socket) {
      closedHere.add(socket);
      socket.disconnect().catch(() => {});
    },
    markClosed(socket) {
      closedHere.add(socket);
    },
    isClosed(socket) {
      return closedHere.has(socket);
    },
    schedule() {
      if (stopped || timer !== undefined) return;
      timer = setTimeout(() => {
        timer = undefined;
        console.log('🔄 Повторное подключение...');
        reconnect();
      }, delayMs);
    },
    get stopped() {
      return stopped;
    },
    stop() {
      stopped = true;
      clearTimeout(timer);
      timer = undefined;
    },
    resume() {
      stopped = false;
    },
  };
}
