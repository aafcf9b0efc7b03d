import { beforeEach, describe, expect, it, vi } from 'vitest';

import { sha256Hex } from '../core/helpers';
import { pieceKey } from './pieceKey';
import {
  addDownloadedEpisode,
  downloadedQualities,
  loadDownloadedEpisodes,
  loadFragments,
  recordFragment,
  removeDownloadedEpisode,
  removeFragments,
  sweepDownloadsFolder,
  type DownloadedEpisode,
} from './records';
import { downloadShell, type DownloadShell } from './testShell';

let ds: DownloadShell;
beforeEach(() => {
  ds = downloadShell();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const episode = (title: string, anime_id: number, n = 1): DownloadedEpisode => ({ anime_id, episode: n, translation: 'AniDUB', quality: 720, title });

describe('download records', () => {
  it('keys a piece by its path without host and query', () => {
    expect(pieceKey('https://h:1/a/b/c.ts?t=1')).toBe('a/b/c.ts');
    expect(pieceKey('https://other/a/b/c.ts')).toBe('a/b/c.ts');
  });

  it('a piece recorded again moves to the end with its new path and owner', async () => {
    await recordFragment('a/1.ts', '/d/frags/1', { title: 'A', anime_id: 1 });
    await recordFragment('a/2.ts', '/d/frags/2', { title: 'A', anime_id: 1 });
    await recordFragment('a/1.ts', '/d/frags/1b', { title: 'B', anime_id: 2 });
    expect(await loadFragments()).toEqual([
      { server: 'a/2.ts', local: '/d/frags/2', epTitle: 'A', anime_id: 1 },
      { server: 'a/1.ts', local: '/d/frags/1b', epTitle: 'B', anime_id: 2 },
    ]);
  });

  it('a replaced record deletes its old file, unless the new record names the same file', async () => {
    const dir = `${ds.shim.appDataDir}/frags`;
    for (const n of ['1', '1b']) ds.disk.set(`${dir}/${n}`, n);
    await recordFragment('a/1.ts', `${dir}/1`, { title: 'A' });
    await recordFragment('a/1.ts', `${dir}/1`, { title: 'A' });
    expect(ds.disk.has(`${dir}/1`)).toBe(true);
    await recordFragment('a/1.ts', `${dir}/1b`, { title: 'B' });
    expect([...ds.disk.keys()]).toEqual([`${dir}/1b`]);
  });

  it('a replaced record whose change cannot be written keeps its file', async () => {
    const dir = `${ds.shim.appDataDir}/frags`;
    ds.disk.set(`${dir}/1`, '1');
    await recordFragment('a/1.ts', `${dir}/1`, { title: 'A' });
    ds.shim.handle('write_json', () => Promise.reject('No space left on device (os error 28)'));
    await expect(recordFragment('a/1.ts', `${dir}/2`, { title: 'A' })).rejects.toThrow('frags.json');
    expect(ds.disk.has(`${dir}/1`)).toBe(true);
  });

  it('concurrent updates of one file lose no record', async () => {
    await Promise.all(Array.from({ length: 20 }, (_, i) => recordFragment(`p/${i}.ts`, `/l/${i}`, { title: 'T' })));
    expect((await loadFragments()).map((r) => r.server).sort()).toHaveLength(20);
  });

  it('removing an episode drops every record of that title and id, and answers the rest', async () => {
    for (const r of [episode('X', 1), episode('Y', 1, 2), episode('X', 1), episode('X', 2)]) await addDownloadedEpisode(r);
    expect(await removeDownloadedEpisode(episode('X', 1))).toEqual([episode('Y', 1, 2), episode('X', 2)]);
    expect(await loadDownloadedEpisodes()).toEqual([episode('Y', 1, 2), episode('X', 2)]);
  });

  it('removing no pieces writes the file unchanged; pieces go by their local path', async () => {
    await recordFragment('a/1.ts', '/d/1', { title: 'A' });
    await recordFragment('a/2.ts', '/d/2', { title: 'A' });
    const before = ds.shim.files.get('frags.json');
    await removeFragments([]);
    expect(ds.shim.files.get('frags.json')).toBe(before);
    await removeFragments([{ server: 'other', local: '/d/1', epTitle: '' }]);
    expect((await loadFragments()).map((r) => r.local)).toEqual(['/d/2']);
  });

  // Playback and the pickers read while downloads write: a read sees every change asked for before it.
  it.each([
    ['a piece just recorded', async () => {
      void recordFragment('a/1.ts', '/d/1', { title: 'A' });
      return (await loadFragments()).map((r) => r.local);
    }, ['/d/1']],
    ['pieces just removed', async () => {
      await recordFragment('a/1.ts', '/d/1', { title: 'A' });
      void removeFragments([{ server: 'a/1.ts', local: '/d/1', epTitle: 'A' }]);
      return (await loadFragments()).map((r) => r.local);
    }, []],
    ['an episode just finished', async () => {
      void addDownloadedEpisode(episode('X', 1));
      return downloadedQualities(1, 1, 'AniDUB');
    }, [720]],
  ])('a read after %s sees it', async (_what, read, expected) => {
    expect(await read()).toEqual(expected);
  });

  it('missing or damaged files read as empty lists', async () => {
    expect(await loadFragments()).toEqual([]);
    ds.shim.files.set('downloaded_episodes.json', '{oops');
    expect(await loadDownloadedEpisodes()).toEqual([]);
  });

  it('a query changes the file name but not the lookup key', async () => {
    const plain = 'https://m.test/hls/720/seg001.ts';
    const withQuery = `${plain}?token=abc`;
    expect(pieceKey(withQuery)).toBe(pieceKey(plain));
    expect(pieceKey(plain)).toBe('hls/720/seg001.ts');
    expect(await sha256Hex(withQuery)).not.toBe(await sha256Hex(plain));
  });
});

describe('downloads folder sweep', () => {
  const hex = (c: string) => c.repeat(64);
  const frags = () => `${ds.shim.appDataDir}/frags`;

  it('deletes only piece files of our own form in the downloads folder that no record names', async () => {
    const named = [`${hex('a')}.m3u8`, `${hex('b')}.ts`];
    const unnamed = [`${hex('c')}.ts`, `${hex('d')}.m3u8`];
    const foreign = ['notes.txt', `${hex('e')}.mp4`, `${hex('A')}.ts`, `${hex('f')}.ts.part`];
    for (const n of [...named, ...unnamed, ...foreign]) ds.disk.set(`${frags()}/${n}`, n);
    ds.disk.set(`${ds.shim.appDataDir}/${hex('9')}.ts`, 'outside');
    ds.disk.set(`${frags()}/sub/${hex('8')}.ts`, 'below');
    for (const n of named) await recordFragment(n, `${frags()}/${n}`, { title: 'T' });

    await sweepDownloadsFolder();
    const left = [...ds.disk.keys()].map((p) => p.slice(ds.shim.appDataDir.length + 1)).sort();
    expect(left).toEqual([...named, ...foreign].map((n) => `frags/${n}`).concat([`${hex('9')}.ts`, `frags/sub/${hex('8')}.ts`]).sort());
    const deleted = ds.shim.calls.filter((c) => c.cmd === 'delete_files_async').flatMap((c) => c.args.paths as string[]);
    expect(deleted.sort()).toEqual(unnamed.map((n) => `${frags()}/${n}`).sort());
  });

  it.each([
    ['a damaged record file keeps every file its copy names', () => ds.shim.files.set('frags.json', `[{"local": "/x/frags/${hex('c')}.ts"`), 1],
    ['an unreadable record file keeps every file', () => ds.shim.handle('read_json', () => Promise.reject('Permission denied (os error 13)')), 2],
    [
      'every damaged copy kept so far counts, the older ones too',
      () => {
        ds.shim.files.set('frags.json.damaged', `[{"local": "/x/frags/${hex('c')}.ts"`);
        ds.shim.files.set('frags.json.damaged.2', `[{"local": "/x/frags/${hex('e')}.ts"`);
        ds.disk.set(`${frags()}/${hex('e')}.ts`, 'e');
      },
      2,
    ],
  ])('%s', async (_name, damage, left) => {
    for (const n of [`${hex('c')}.ts`, `${hex('d')}.ts`]) ds.disk.set(`${frags()}/${n}`, n);
    damage();
    await sweepDownloadsFolder();
    expect(ds.disk.has(`${frags()}/${hex('c')}.ts`)).toBe(true);
    expect(ds.disk.size).toBe(left);
  });
});
