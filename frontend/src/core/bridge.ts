// The one module that talks to the native shell. Everything else calls these functions;
// tests swap the transport with setTransport (see bridgeShim.ts).

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export interface Transport {
  osType: string;
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __MORVALE_SHELL__?: Transport;
    /** Put into the page by the Linux shell's web process: readies its media framework. */
    __MORVALE_PREPARE_MEDIA__?: () => void;
  }
}

const absent: Transport = {
  osType: 'unknown',
  invoke: (cmd) => Promise.reject(`Command ${cmd} not found`),
  transformCallback: () => 0,
  unregisterCallback: () => {},
};

let transport: Transport = (typeof window !== 'undefined' && window.__MORVALE_SHELL__) || absent;

export function setTransport(t: Transport): void {
  transport = t;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
  return transport.invoke(cmd, args) as Promise<T>;
}

/** Says that an episode may soon play, so the web view can ready its media beforehand (where it offers that). */
export function prepareMedia(): void {
  try {
    window.__MORVALE_PREPARE_MEDIA__?.();
  } catch (e) {
    console.error(e);
  }
}

// The operating-system type the shell put into the page at load ("linux", "windows", ...).
export function osType(): string {
  return transport.osType;
}

// ---- events

export type UnlistenFn = () => void;

export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const callback = transport.transformCallback((e) => handler(e as ShellEvent<T>));
  const eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
  return () => {
    transport.unregisterCallback(callback);
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload });
}

// ---- window

export const appWindow = {
  minimize: () => invoke<void>('plugin:window|minimize', { label: 'main' }),
  toggleMaximize: () => invoke<void>('plugin:window|toggle_maximize', { label: 'main' }),
  unmaximize: () => invoke<void>('plugin:window|unmaximize', { label: 'main' }),
  close: () => invoke<void>('plugin:window|close', { label: 'main' }),
  setFullscreen: (value: boolean) => invoke<void>('plugin:window|set_fullscreen', { label: 'main', value }),
  isFullscreen: () => invoke<boolean>('plugin:window|is_fullscreen', { label: 'main' }),
  isMaximized: () => invoke<boolean>('plugin:window|is_maximized', { label: 'main' }),
};

// ---- paths, application, opener

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}

export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export function openPath(path: string): Promise<void> {
  return invoke<void>('plugin:opener|open_path', { path });
}

export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url });
}

// ---- updater

export interface Update {
  rid: number;
  available: boolean;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export function checkUpdate(): Promise<Update | null> {
  return invoke<Update | null>('plugin:updater|check', {});
}

export function downloadAndInstall(update: Update, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const callback = transport.transformCallback((e) => onEvent(e as DownloadEvent));
  return invoke<void>('plugin:updater|download_and_install', { rid: update.rid, onEvent: callback }).finally(() =>
    transport.unregisterCallback(callback),
  );
}

// Asks the shell to start the application again.
export function restartApp(): Promise<void> {
  return invoke<void>('plugin:process|restart');
}

// ---- WebSocket client (the shell opens sockets on the page's behalf)

export type SocketMessage =
  | { type: 'Text'; data: string }
  | { type: 'Binary'; data: number[] }
  | { type: 'Ping'; data: number[] }
  | { type: 'Pong'; data: number[] }
  | { type: 'Close'; data: { code: number; reason: string } | null };

export class ShellWebSocket {
  private listeners = new Set<(m: SocketMessage) => void>();
  // Messages that came before anyone listened; the first listener gets them.
  private backlog: SocketMessage[] = [];

  private constructor(
    readonly id: number,
    private readonly callback: number,
  ) {}

  static async connect(url: string, headers: Record<string, string> = {}): Promise<ShellWebSocket> {
    let socket: ShellWebSocket | undefined;
    const early: SocketMessage[] = [];
    const callback = transport.transformCallback((m) => {
      if (socket) socket.dispatch(m as SocketMessage);
      else early.push(m as SocketMessage);
    });
    try {
      const id = await invoke<number>('plugin:websocket|connect', { url, onMessage: callback, config: { headers } });
      socket = new ShellWebSocket(id, callback);
      socket.backlog = early;
      return socket;
    } catch (e) {
      transport.unregisterCallback(callback);
      throw e;
    }
  }

  addListener(fn: (m: SocketMessage) => void): () => void {
    this.listeners.add(fn);
    const backlog = this.backlog;
    this.backlog = [];
    backlog.forEach(fn);
    return () => this.listeners.delete(fn);
  }

  send(message: string | SocketMessage): Promise<void> {
    const m = typeof message === 'string' ? { type: 'Text', data: message } : message;
    return invoke<void>('plugin:websocket|send', { id: this.id, message: m });
  }

  async disconnect(): Promise<void> {
    await this.send({ type: 'Close', data: { code: 1000, reason: 'Disconnected by client' } });
    transport.unregisterCallback(this.callback);
  }

  private dispatch(m: SocketMessage) {
    if (this.listeners.size === 0) this.backlog.push(m);
    for (const fn of this.listeners) fn(m);
  }
}
