// The disk-first loader: which requests are answered from disk, when the network is asked,
// and how often the piece records are read for one start of a source.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import Hls, { type HlsConfig, type LoaderCallbacks, type LoaderConfiguration, type LoaderContext } from 'hls.js';

import type { BridgeShim } from '../core/bridgeShim';
import { quietShell } from '../test/shell';
import { LocalFragmentLoader, readPieceList, sharePieceList } from './localLoader';

const HOST = 'https://media.example';
const url = (path: string) => `${HOST}/${path}?token=t`;
const context = (path: string) => ({ url: url(path), responseType: 'arraybuffer' }) as LoaderContext;
const loaderConfig = {} as LoaderConfiguration;

let shim: BridgeShim;
let network: ReturnType<typeof vi.fn>;

function record(...paths: string[]) {
  shim.files.set('frags.json', JSON.stringify(paths.map((p) => ({ server: p, local: `/d/frags/${p.replace(/\W/g, '_')}`, epTitle: 't' }))));
}

// One request through a fresh loader, as the library makes one per request.
function request(config: object, path: string) {
  const callbacks = { onSuccess: vi.fn(), onError: vi.fn(), onTimeout: vi.fn() } as unknown as LoaderCallbacks<LoaderContext> & {
    onSuccess: ReturnType<typeof vi.fn>;
  };
  const loader = new LocalFragmentLoader(config as HlsConfig);
  loader.load(context(path), loaderConfig, callbacks);
  return callbacks;
}

const recordsRead = () => shim.calls.filter((c) => c.cmd === 'read_json' && c.args.filename === 'frags.json').length;
const diskReads = () => shim.calls.filter((c) => c.cmd === 'read_local_file').map((c) => c.args.path);
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  shim = quietShell(['log', 'error']);
  shim.handle('read_local_file', () => new Uint8Array([1, 2, 3]));
  // The library's own loader stands for the network.
  network = vi.fn();
  vi.spyOn(Hls.DefaultConfig.loader.prototype, 'load').mockImplementation(network);
});
afterEach(() => vi.restoreAllMocks());

describe('the disk-first loader', () => {
  it('shares one read of the records among the requests of a start, and asks the network within the request', async () => {
    record('a/720/seg000.ts');
    const config = {};
    const list = readPieceList();
    sharePieceList(config, list);
    await list.read;
    // Not on disk: the network is asked before the request returns, nothing awaited first.
    request(config, 'a/720/index.m3u8');
    expect(network).toHaveBeenCalledTimes(1);
    expect(network.mock.calls[0][0].url).toBe(url('a/720/index.m3u8'));
    const fromDisk = request(config, 'a/720/seg000.ts');
    request(config, 'a/720/seg001.ts');
    expect(network).toHaveBeenCalledTimes(2);
    await settle();
    expect(fromDisk.onSuccess).toHaveBeenCalledTimes(1);
    expect(diskReads()).toEqual(['/d/frags/a_720_seg000_ts']);
    expect(recordsRead()).toBe(1);
  });

  it('a request made while the shared read runs waits for that read, not a read of its own', async () => {
    record('a/720/seg000.ts');
    const config = {};
    sharePieceList(config, readPieceList());
    const fromDisk = request(config, 'a/720/seg000.ts');
    request(config, 'a/720/seg001.ts');
    await settle();
    expect(fromDisk.onSuccess).toHaveBeenCalledTimes(1);
    expect(network).toHaveBeenCalledTimes(1);
    expect(recordsRead()).toBe(1);
  });

  it('a piece recorded during a start plays from disk from the next start on', async () => {
    record();
    const config = {};
    const first = readPieceList();
    sharePieceList(config, first);
    await first.read;
    // A download records the piece while the first start plays.
    record('a/720/seg005.ts');
    const next = readPieceList();
    sharePieceList(config, next);
    await next.read;
    const fromDisk = request(config, 'a/720/seg005.ts');
    await settle();
    expect(fromDisk.onSuccess).toHaveBeenCalledTimes(1);
    expect(network).not.toHaveBeenCalled();
    expect(diskReads()).toEqual(['/d/frags/a_720_seg005_ts']);
  });

  it('without a shared list, each request reads the records itself', async () => {
    record('a/720/seg000.ts');
    const fromDisk = request({}, 'a/720/seg000.ts');
    request({}, 'a/720/seg001.ts');
    await settle();
    expect(fromDisk.onSuccess).toHaveBeenCalledTimes(1);
    expect(network).toHaveBeenCalledTimes(1);
    expect(recordsRead()).toBe(2);
  });
});
