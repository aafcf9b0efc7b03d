// hls.js loader that answers playlists and media pieces already downloaded for offline
// viewing from disk, and everything else through the library's own loader.
import Hls, { type HlsConfig, type LoaderCallbacks, type LoaderConfiguration, type LoaderContext, type LoaderStats } from 'hls.js';

import { invoke } from '../core/bridge';
import { errorText } from '../core/persistence/jsonFile';
import { loadFragments, pieceKey, type PieceRecord } from '../downloads';

const BaseLoader = Hls.DefaultConfig.loader;

// The shell answers bytes as a list of numbers; the test shim may answer a typed array.
function toArrayBuffer(bytes: unknown): ArrayBuffer {
  if (bytes instanceof ArrayBuffer) return bytes;
  if (ArrayBuffer.isView(bytes)) {
    const copy = new Uint8Array(bytes.byteLength);
    copy.set(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
    return copy.buffer;
  }
  if (Array.isArray(bytes)) return Uint8Array.from(bytes as number[]).buffer;
  throw new Error('read_local_file answered no bytes');
}

function fillStats(stats: LoaderStats, start: number, size: number) {
  const now = performance.now();
  stats.aborted = false;
  stats.loaded = size;
  stats.total = size;
  stats.retry = 0;
  stats.chunkCount = 1;
  stats.bwEstimate = 0;
  stats.loading.start = start;
  stats.loading.first = now;
  stats.loading.end = now;
  stats.parsing.start = now;
  stats.parsing.end = now;
  stats.buffering.start = now;
  stats.buffering.first = now;
  stats.buffering.end = now;
}

/** One read of the piece records, shared by the requests of one start of a source. */
export interface PieceList {
  /** The records once read (none when the file cannot be read); null while the read runs. */
  records: PieceRecord[] | null;
  read: Promise<PieceRecord[]>;
}

/** Starts a read of the piece records. */
export function readPieceList(): PieceList {
  const list: PieceList = { records: null, read: Promise.resolve([]) };
  list.read = loadFragments().then((records) => (list.records = records));
  return list;
}

// The list that the requests of a player instance read from now on, by the instance's
// configuration (the object the library hands each loader it makes).
const listsByInstance = new WeakMap<object, PieceList>();

/** Makes the list the one every later request of the instance with that configuration reads. */
export function sharePieceList(config: object, list: PieceList): void {
  listsByInstance.set(config, list);
}

export class LocalFragmentLoader extends BaseLoader {
  cacheInfo: PieceRecord[] = [];
  cacheLoaded = false;
  // Set by abort/destroy: nothing may answer after either.
  private cancelled = false;
  private pending: { context: LoaderContext; callbacks: LoaderCallbacks<LoaderContext> } | null = null;
  private readonly shared: PieceList | undefined;

  constructor(config: HlsConfig) {
    super(config);
    this.shared = config ? listsByInstance.get(config) : undefined;
  }

  load(context: LoaderContext, config: LoaderConfiguration, callbacks: LoaderCallbacks<LoaderContext>): void {
    this.stats.loading.start = performance.now();
    this.context = context;
    if (!this.cacheLoaded && this.shared?.records) {
      this.cacheInfo = this.shared.records;
      this.cacheLoaded = true;
    }
    // With the records known, what is not on disk goes to the network at once, within the
    // library's call: nothing the page does next (attaching the element) holds it back.
    if (this.cacheLoaded && !this.localPath(context)) {
      this.network(context, config, callbacks);
      return;
    }
    this.pending = { context, callbacks };
    this.loadLocal(context)
      .then((response) => {
        if (this.cancelled) return;
        this.pending = null;
        if (response) {
          callbacks.onSuccess(response, this.stats, context, null);
          return;
        }
        this.network(context, config, callbacks);
      })
      .catch((e) => console.error('loader', errorText(e)));
  }

  private network(context: LoaderContext, config: LoaderConfiguration, callbacks: LoaderCallbacks<LoaderContext>): void {
    // The library's loader refuses a second start, so it must see a fresh start time.
    this.stats.loading.start = 0;
    super.load(context, config, callbacks);
  }

  private localPath(context: LoaderContext): string | undefined {
    const key = pieceKey(context.url);
    return this.cacheInfo.find((p) => p.server === key)?.local || undefined;
  }

  private async loadLocal(context: LoaderContext): Promise<{ url: string; data: string | ArrayBuffer } | null> {
    if (!this.cacheLoaded) {
      this.cacheInfo = await (this.shared?.read ?? loadFragments());
      this.cacheLoaded = true;
    }
    if (this.cancelled) return null;
    const local = this.localPath(context);
    if (!local) return null;
    try {
      console.log('loader', 'cache from', local);
      const started = this.stats.loading.start;
      const bytes = toArrayBuffer(await invoke('read_local_file', { path: local }));
      if (this.cancelled) return null;
      fillStats(this.stats, started, bytes.byteLength);
      const data = context.url.includes('.m3u8') ? new TextDecoder('utf-8').decode(bytes) : bytes;
      return { url: context.url, data };
    } catch (e) {
      console.error('loader', errorText(e));
      return null;
    }
  }

  abort(): void {
    const pending = this.pending;
    this.cancelled = true;
    this.pending = null;
    if (pending) {
      // Still on disk: the library's loader has no request to abort.
      this.stats.aborted = true;
      pending.callbacks.onAbort?.(this.stats, pending.context, null);
      return;
    }
    super.abort();
  }

  destroy(): void {
    this.cancelled = true;
    this.pending = null;
    super.destroy();
  }
}
