import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BridgeShim } from '../core/bridgeShim';
import { quietShell } from '../test/shell';
import { addRecentSearch, getRecentSearches, removeRecentSearch } from './recent';
import { cacheEpisodes, cacheTitle, cacheTitles, getCachedEpisodes, getCachedTitle } from './titleCache';

let shim: BridgeShim;
const file = (name: string) => JSON.parse(shim.files.get(name) ?? 'null');
const t = (id: number, v = 'a') => ({ id, titles: { russian: v } });

beforeEach(() => {
  shim = quietShell();
});

describe('animes.json and episodes.json', () => {
  it.each([
    ['missing', undefined],
    ['not JSON', '{oops'],
    ['JSON but not a list', '{"id": 1}'],
  ])('a %s file reads as empty and the next write holds only that write', async (_n, text) => {
    if (text !== undefined) {
      shim.files.set('animes.json', text);
      shim.files.set('episodes.json', text);
    }
    expect(await getCachedTitle(1)).toBeUndefined();
    expect(await getCachedEpisodes(1)).toEqual([]);
    await cacheTitles([t(1), t(2), t(3)]);
    expect(file('animes.json')).toEqual([t(1), t(2), t(3)]);
    await cacheEpisodes(4, [{ number: 1 }]);
    expect(file('episodes.json')).toEqual([{ anime_id: 4, episodes: [{ number: 1 }] }]);
  });

  it('concurrent updates of animes.json lose nothing', async () => {
    shim.files.set('animes.json', '[]');
    await Promise.all([cacheTitles([t(1)]), cacheTitle(t(2)), cacheTitles([t(3), t(1, 'x')]), cacheTitle(t(1, 'fresh'))]);
    expect(file('animes.json')).toEqual([t(3), t(2), t(1, 'fresh')]);
    expect(await getCachedTitle(1)).toEqual(t(1, 'fresh'));
  });

  it('cacheEpisodes ignores an empty list and id 0; the older list stays', async () => {
    await cacheEpisodes(5, [{ number: 1 }]);
    const writes = () => shim.calls.filter((c) => c.cmd === 'write_json').length;
    const before = writes();
    await cacheEpisodes(5, []);
    await cacheEpisodes(0, [{ number: 2 }]);
    await cacheEpisodes(undefined, [{ number: 2 }]);
    expect(writes()).toBe(before);
    expect(await getCachedEpisodes(5)).toEqual([{ number: 1 }]);
  });

  it('cacheTitle and cacheTitles of nothing write nothing', async () => {
    await cacheTitle(undefined);
    await cacheTitles(undefined);
    expect(shim.calls.filter((c) => c.cmd === 'write_json')).toEqual([]);
  });
});

describe('search_recent', () => {
  it.each([
    ['missing', null],
    ['not JSON', '[oops'],
    ['JSON but not a list', '{"anime_id": 1}'],
  ])('a %s value is an empty list, replaced by the next addition', (_n, value) => {
    if (value !== null) localStorage.setItem('search_recent', value);
    expect(getRecentSearches()).toEqual([]);
    addRecentSearch(7, 'Семь', 'p7');
    expect(getRecentSearches()).toEqual([{ anime_id: 7, title: 'Семь', pic: 'p7' }]);
  });

  it('is mirrored on every change', async () => {
    addRecentSearch(1, 'a', 'p');
    addRecentSearch(2, 'b', 'p');
    removeRecentSearch(1);
    expect(getRecentSearches().map((e) => e.anime_id)).toEqual([2]);
    await vi.waitFor(() => expect(JSON.parse(file('local-storage.json').search_recent)).toHaveLength(1));
  });
});
