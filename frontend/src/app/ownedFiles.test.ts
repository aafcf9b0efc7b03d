// Every JSON file the front end owns, driven through its owner's own operations, against
// a damaged text, valid JSON of the wrong shape and bytes that are not text: each is
// moved aside as <name>.damaged (later ones numbered, earlier ones kept) and the file
// written afresh. A read that fails for any other reason moves nothing.
import { waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { makeStore } from '../core/store';
import { fakeApi, title } from '../test/fakeApi';
import { cacheEpisodes, cacheTitle, getCachedEpisodes, getCachedTitle, loadHomeBlock, saveHomeBlock } from '../catalogue';
import { addDownloadedEpisode, loadDownloadTasks, loadFragments, recordFragment, saveDownloadTasks } from '../downloads';
import { loadFolders, loadHistory, loadRecentlyWatched, saveFolders, saveHistory, saveRecentlyWatched } from '../library';
import { cacheSources, getCachedSources } from '../sources';
import { cacheUser, getCachedUser } from '../social';
import type { BridgeShim } from '../core/bridgeShim';
import { getUserInfo } from '../core/session';
import { clearWebStorage, quietShell } from '../test/shell';
import { damagedName, type JsonShape } from '../core/persistence/jsonFile';
import { restoreLocalStorage, setStoredItem } from '../core/persistence/localMirror';
import { storeSignIn } from '../core/persistence/tokens';

let shim: BridgeShim;
beforeEach(() => {
  shim = quietShell(['log', 'error', 'warn']);
  clearWebStorage();
  vi.stubGlobal('fetch', () => Promise.reject(new TypeError('offline')));
  return () => vi.unstubAllGlobals();
});

const task = { title: 'Т 1 эп. в A (720p)', src: 'https://m.test/1.m3u8', anime_id: 1, episode: 1, translation: 'A', quality: 720, fragsDone: 0, fragsAll: 999 };
const source = { quality: 720, src: 'https://m.test/720.m3u8', srcName: 'x', tags: [] };

// `cycle` files are changed from what they hold; `whole` files are loaded, then replaced
// whole by a fresh answer that does not depend on what they held.
type Kind = 'cycle' | 'whole';
const owned: [string, JsonShape, Kind, () => Promise<unknown>][] = [
  ['local-storage.json', 'object', 'whole', async () => {
    await restoreLocalStorage();
    setStoredItem('volume', '40');
  }],
  ['userinfo.json', 'object', 'whole', async () => {
    storeSignIn('a', 'r');
    fakeApi({ 'GET users/me': () => ({ id: 'u-1', username: 'new' }) });
    await makeStore().dispatch(getUserInfo());
    await waitFor(() => expect(shim.calls.some((c) => c.cmd === 'write_json' && c.args.filename === 'userinfo.json')).toBe(true));
  }],
  ['animes.json', 'list', 'cycle', async () => {
    await getCachedTitle(1);
    await cacheTitle(title(1));
  }],
  ['episodes.json', 'list', 'cycle', async () => {
    await getCachedEpisodes(1);
    await cacheEpisodes(1, [{ number: 1 } as never]);
  }],
  ['home_0.json', 'list', 'whole', async () => {
    await loadHomeBlock(0);
    await saveHomeBlock(0, [title(1)]);
  }],
  ['video_sources.json', 'list', 'cycle', async () => {
    await getCachedSources(1, 1, 'A');
    await cacheSources(1, 1, 'A', [source]);
  }],
  ['users.json', 'list', 'cycle', async () => {
    await getCachedUser('u-1');
    await cacheUser({ id: 'u-1', username: 'u' } as never);
  }],
  ['my_folders.json', 'list', 'whole', async () => {
    await loadFolders();
    await saveFolders([{ title: 'Моя' }]);
  }],
  ['saves_recently.json', 'list', 'whole', async () => {
    await loadRecentlyWatched();
    await saveRecentlyWatched([title(1)]);
  }],
  ['saves_history.json', 'object', 'whole', async () => {
    await loadHistory();
    await saveHistory([{ anime_id: 1 }], [title(1)]);
  }],
  ['frags.json', 'list', 'cycle', async () => {
    await loadFragments();
    await recordFragment('dl/1.ts', '/d/frags/1.ts', { title: task.title, anime_id: 1 });
  }],
  ['downloaded_episodes.json', 'list', 'cycle', async () => {
    await addDownloadedEpisode({ anime_id: 1, episode: 1, translation: 'A', quality: 720, title: task.title });
  }],
  ['download_tasks.json', 'list', 'cycle', async () => {
    await loadDownloadTasks();
    await saveDownloadTasks([task]);
  }],
];

const hasShape = (value: unknown, shape: JsonShape) =>
  shape === 'list' ? Array.isArray(value) : typeof value === 'object' && value !== null && !Array.isArray(value);

describe('owned JSON files', () => {
  it.each(owned)('%s: a damaged or wrongly shaped file is moved aside, earlier copies kept, and written afresh', async (name, shape, _kind, use) => {
    const texts = ['{"oops', shape === 'list' ? '{"a": 1}' : '[1]'];
    for (const text of texts) {
      shim.files.set(name, text);
      await use();
      const now = shim.files.get(name);
      expect(now, 'rewritten').toBeDefined();
      expect(hasShape(JSON.parse(now!), shape)).toBe(true);
    }
    expect([shim.files.get(damagedName(name)), shim.files.get(`${damagedName(name)}.2`)]).toEqual(texts);
  });

  it('every file whose bytes are not text is moved aside whole and written afresh', async () => {
    const error = 'stream did not contain valid UTF-8';
    for (const [name, shape, , use] of owned) {
      const kept = shape === 'list' ? '[{"kept": true}]' : '{"kept": true}';
      shim.files.set(name, kept);
      // Unreadable while it stands under its name; the shell moves it whole.
      shim.handle('read_json', ({ filename }) => {
        const text = shim.files.get(String(filename));
        if (filename === name && text === kept) return Promise.reject(error);
        return text === undefined ? Promise.reject('Файл не найден') : text;
      });
      await use();
      expect(shim.files.get(damagedName(name)), name).toBe(kept);
      const now = shim.files.get(name);
      expect(now, `${name} rewritten`).toBeDefined();
      expect(hasShape(JSON.parse(now!), shape), name).toBe(true);
    }
  });

  // A read that fails for a passing reason (no permission for now, an I/O error, a file
  // another program holds) moves nothing: a file changed from what it holds is left as
  // it was, the change skipped; one replaced whole by a fresh answer is replaced.
  it.each([
    ['without permission', 'Permission denied (os error 13)'],
    ['an I/O error', 'Input/output error (os error 5)'],
    ['a folder in the way', 'Is a directory (os error 21)'],
  ])('a file that cannot be read (%s) is never moved aside', async (_why, error) => {
    for (const [name, shape, kind, use] of owned) {
      const kept = shape === 'list' ? '[{"kept": true}]' : '{"kept": true}';
      shim.files.set(name, kept);
      shim.handle('read_json', ({ filename }) => {
        const text = shim.files.get(String(filename));
        if (filename === name) return Promise.reject(error);
        return text === undefined ? Promise.reject('Файл не найден') : text;
      });
      // An owner that must record (a downloaded piece) fails instead.
      await use().catch(() => undefined);
      expect(shim.calls.some((c) => c.cmd === 'set_aside_json' && c.args.filename === name), name).toBe(false);
      expect([...shim.files.keys()].filter((f) => f.startsWith(damagedName(name))), name).toEqual([]);
      if (kind === 'cycle') expect(shim.files.get(name), name).toBe(kept);
      else expect(shim.files.get(name), name).not.toBe(kept);
    }
  });
});
