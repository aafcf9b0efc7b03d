// A stand-in for the native shell with the bridge's interface: commands answered from
// memory, for Vitest and for the front end in a plain browser. Tests add handlers.
import type { Transport } from './bridge';

export type Handler = (args: Record<string, unknown>, shim: BridgeShim) => unknown | Promise<unknown>;

export class BridgeShim implements Transport {
  osType = 'linux';
  /** Files of the cache folder, by name. */
  files = new Map<string, string>();
  /** Every call in order, for assertions. */
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  appDataDir = '/home/user/.local/share/net.morvale.papp';
  private handlers = new Map<string, Handler>();
  private callbacks = new Map<number, { fn: (p: unknown) => void; once: boolean }>();
  private listeners = new Map<number, { event: string; handler: number }>();
  private nextId = 1;

  constructor() {
    this.handle('read_json', ({ filename }) => {
      const text = this.files.get(String(filename));
      if (text === undefined) throw 'Файл не найден';
      return text;
    });
    this.handle('write_json', ({ filename, data }) => {
      this.files.set(String(filename), String(data));
      return null;
    });
    this.handle('set_aside_json', ({ filename }) => {
      const name = String(filename);
      const text = this.files.get(name);
      if (text === undefined) throw 'Файл не найден';
      // As the shell: the first free of <name>.damaged, <name>.damaged.2, ...
      let copy = `${name}.damaged`;
      for (let n = 2; this.files.has(copy); n++) copy = `${name}.damaged.${n}`;
      this.files.set(copy, text);
      this.files.delete(name);
      return null;
    });
    this.handle('get_appdata_dir', () => this.appDataDir);
    this.handle('delete_files_async', ({ paths }) => {
      for (const p of paths as string[]) this.deleteCachePath(p);
      return null;
    });
    this.handle('update_rich_presence', () => null);
    this.handle('plugin:app|version', () => '1.0.0');
    this.handle('plugin:path|join', ({ paths }) => (paths as string[]).join('/').replace(/\/+/g, '/'));
    this.handle('plugin:event|listen', ({ event, handler }) => {
      const id = this.nextId++;
      this.listeners.set(id, { event: String(event), handler: Number(handler) });
      return id;
    });
    this.handle('plugin:event|unlisten', ({ eventId }) => {
      this.listeners.delete(Number(eventId));
      return null;
    });
    this.handle('plugin:event|emit', ({ event, payload }) => {
      this.emit(String(event), payload);
      return null;
    });
    for (const c of ['minimize', 'toggle_maximize', 'unmaximize', 'close', 'set_fullscreen', 'start_dragging'])
      this.handle(`plugin:window|${c}`, () => null);
  }

  /** Drops a cache file named by its absolute path, as delete_files_async would. */
  deleteCachePath(path: string): void {
    const prefix = `${this.appDataDir}/cache/`;
    if (path.startsWith(prefix)) this.files.delete(path.slice(prefix.length));
  }

  handle(cmd: string, fn: Handler): this {
    this.handlers.set(cmd, fn);
    return this;
  }

  async invoke(cmd: string, args: unknown = {}): Promise<unknown> {
    const a = (args ?? {}) as Record<string, unknown>;
    this.calls.push({ cmd, args: a });
    const fn = this.handlers.get(cmd);
    if (!fn) throw cmd.startsWith('plugin:') ? `Command ${cmd} not allowed by ACL` : `Command ${cmd} not found`;
    return fn(a, this);
  }

  transformCallback(fn: (payload: unknown) => void, once = false): number {
    const id = this.nextId++;
    this.callbacks.set(id, { fn, once });
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  /** Calls a registered callback as the native side would. */
  deliver(id: number, payload: unknown): void {
    const c = this.callbacks.get(id);
    if (!c) return;
    if (c.once) this.callbacks.delete(id);
    c.fn(payload);
  }

  /** An event from the native side to every page listener of that name. */
  emit(event: string, payload: unknown): void {
    for (const [id, l] of this.listeners) if (l.event === event) this.deliver(l.handler, { event, id, payload });
  }
}
