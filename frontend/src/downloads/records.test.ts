import { beforeEach, describe, expect, it, vi } from 'vitest';

import { sha256Hex } from '../core/helpers';
import { pieceKey } from '../player/pieceKey';
import {
  addDownloadedEpisode,
  loadDownloadedEpisodes,
  loadFragments,
  recordFragment,
  removeDownloadedEpisode,
  removeFragments,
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
  it('a piece recorded again moves to the end with its new path and owner', async () => {
    await recordFragment('a/1.ts', '/d/frags/1', { title: 'A', anime_id: 1 });
    await recordFragment('a/2.ts', '/d/frags/2', { title: 'A', anime_id: 1 });
    await recordFragment('a/1.ts', '/d/frags/1b', { title: 'B', anime_id: 2 });
    expect(await loadFragments()).toEqual([
      { server: 'a/2.ts', local: '/d/frags/2', epTitle: 'A', anime_id: 1 },
      { server: 'a/1.ts', local: '/d/frags/1b', epTitle: 'B', anime_id: 2 },
    ]);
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
