import { beforeEach, describe, expect, it } from 'vitest';
import type { BridgeShim } from '../core/bridgeShim';
import { quietShell } from '../test/shell';
import {
  FOLDERS_FILE,
  HISTORY_FILE,
  loadFolders,
  loadHistory,
  loadRecentlyWatched,
  RECENTLY_FILE,
  saveFolders,
  saveHistory,
  saveRecentlyWatched,
} from './libraryCache';

let shim: BridgeShim;
const file = (name: string) => JSON.parse(shim.files.get(name) ?? 'null');
const writes = () => shim.calls.filter((c) => c.cmd === 'write_json').map((c) => c.args.filename);

beforeEach(() => {
  shim = quietShell();
});

const save = { ID: 1, anime_id: 4, episode: { anime_id: 4, number: 1 }, translation: 'T', time: 10, duration: 20 };
const title = { id: 4, titles: { russian: 'Четыре' } };

describe('library caches', () => {
  it.each([
    ['missing', undefined],
    ['not JSON', '{oops'],
    ['JSON of the wrong shape', '"text"'],
  ])('a %s file reads as empty', async (_n, text) => {
    if (text !== undefined) for (const f of [FOLDERS_FILE, RECENTLY_FILE, HISTORY_FILE]) shim.files.set(f, text);
    expect(await loadFolders()).toEqual([]);
    expect(await loadRecentlyWatched()).toEqual([]);
    const history = await loadHistory();
    expect(history.history).toBeUndefined();
    expect(history.animes).toBeUndefined();
  });

  it('history keeps a readable list even when the other is damaged', async () => {
    shim.files.set(HISTORY_FILE, JSON.stringify({ history: [save], animes: 'x' }));
    expect(await loadHistory()).toEqual({ history: [save] });
  });

  it('an empty answer replaces the former content; an absent one writes nothing', async () => {
    shim.files.set(FOLDERS_FILE, JSON.stringify([{ title: 'Старая' }]));
    shim.files.set(RECENTLY_FILE, JSON.stringify([title]));
    shim.files.set(HISTORY_FILE, JSON.stringify({ history: [save], animes: [title] }));
    await saveFolders(undefined);
    await saveRecentlyWatched(null);
    await saveHistory(undefined, [title]);
    expect(writes()).toEqual([]);
    await saveFolders([]);
    await saveRecentlyWatched([]);
    await saveHistory([], []);
    expect(await loadFolders()).toEqual([]);
    expect(await loadRecentlyWatched()).toEqual([]);
    expect(await loadHistory()).toEqual({ history: [], animes: [] });
  });

  it('filled lists are written whole, 2-space indented, and read back', async () => {
    await saveFolders([{ title: 'A', createdDate: '2024-01-01' }]);
    await saveRecentlyWatched([title]);
    await saveHistory([save, save], [title]);
    expect(file(FOLDERS_FILE)).toEqual([{ title: 'A', createdDate: '2024-01-01' }]);
    expect(await loadRecentlyWatched()).toEqual([title]);
    expect(await loadHistory()).toEqual({ history: [save, save], animes: [title] });
    expect(shim.files.get(RECENTLY_FILE)).toBe(JSON.stringify([title], null, 2));
  });

  it('writes of one file land in the order started', async () => {
    await Promise.all([saveFolders([{ title: 'first' }]), saveFolders([{ title: 'second' }])]);
    expect(file(FOLDERS_FILE)).toEqual([{ title: 'second' }]);
  });
});
