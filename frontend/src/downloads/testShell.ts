// Test support: an in-memory shell with the download commands, whose downloads answer
// sizes from a table and can fail a set number of times per address.
import type { BridgeShim } from '../core/bridgeShim';
import { freshShell } from '../test/shell';

export interface DownloadShell {
  shim: BridgeShim;
  /** Every address download_file_from_url was asked for, in order. */
  fetched: string[];
  /** Files written under the data directory, by absolute path. */
  disk: Map<string, string>;
  /** MiB answered per address (default 1). */
  sizes: Map<string, number>;
  /** Rejections still to come per address; Infinity fails for ever. */
  failures: Map<string, number>;
  /** Runs before each answer, e.g. to dispatch a stop at a chosen moment. */
  onDownload?: (url: string, attempt: number) => void;
  readJson<T = unknown>(filename: string): T | undefined;
}

export function downloadShell(): DownloadShell {
  const shim = freshShell();
  const ds: DownloadShell = {
    shim,
    fetched: [],
    disk: new Map(),
    sizes: new Map(),
    failures: new Map(),
    readJson: (filename) => {
      const text = shim.files.get(filename);
      return text === undefined ? undefined : JSON.parse(text);
    },
  };
  shim.handle('download_file_from_url', ({ url, relativePath, filename }) => {
    const u = String(url);
    ds.fetched.push(u);
    ds.onDownload?.(u, ds.fetched.filter((f) => f === u).length);
    const left = ds.failures.get(u) ?? 0;
    if (left > 0) {
      ds.failures.set(u, left - 1);
      throw `Ошибка HTTP: HTTP status server error (503 Service Unavailable) for url (${u})`;
    }
    ds.disk.set(`${shim.appDataDir}/${relativePath}/${filename}`, u);
    return ds.sizes.get(u) ?? 1;
  });
  shim.handle('list_download_files', ({ relativePath }) => {
    const prefix = `${shim.appDataDir}/${relativePath}/`;
    return [...ds.disk.keys()].filter((p) => p.startsWith(prefix) && !p.slice(prefix.length).includes('/')).map((p) => p.slice(prefix.length));
  });
  shim.handle('delete_files_async', ({ paths }) => {
    for (const p of paths as string[]) {
      ds.disk.delete(p);
      shim.deleteCachePath(p);
    }
    return null;
  });
  return ds;
}
