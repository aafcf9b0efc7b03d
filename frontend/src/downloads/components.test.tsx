import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { EpisodeDownloadSlot } from '../catalogue';
import { fakeApi } from '../test/fakeApi';
import { apiClient } from '../core/apiClient';
import { initialCommonState, setCurrentAnime } from '../core/commonSlice';
import type { DownloadTask } from '../core/records';
import { addDownloadTask, cancelTask } from '../core/videosSlice';
import { renderWithStore } from '../test/render';
import { VirtualClock } from './clock';
import { DownloadButton } from './DownloadButton';
import { DownloadDialog } from './DownloadDialog';
import { DownloadsTab } from './DownloadsTab';
import { startDownloadManager } from './manager';
import type { DownloadedEpisode, PieceRecord } from './records';
import { downloadShell, type DownloadShell } from './testShell';

// The catalogue's episode rows take these two as they are.
export const slot: EpisodeDownloadSlot = { Button: DownloadButton, Dialog: DownloadDialog };

const anime = { id: 7, titles: { russian: 'Очень длинное название тайтла' } };
const episode = { number: 3 };
const head = 'Очень длинное на';
const taskOf = (translation: string, over: Partial<DownloadTask> = {}): DownloadTask => ({
  title: `${head} 3 эп. в ${translation} (720p)`,
  src: `https://m.test/${translation}.m3u8`,
  anime_id: 7,
  episode: 3,
  translation,
  quality: 720,
  ...over,
});
const record = (title: string, anime_id = 7, n = 3): DownloadedEpisode => ({ anime_id, episode: n, translation: 'AniDUB', quality: 720, title });
const piece = (epTitle: string, n: number, anime_id?: number): PieceRecord => ({ server: `${epTitle}/${n}`, local: `/d/frags/${epTitle}-${n}-${anime_id}`, epTitle, anime_id });

let ds: DownloadShell;
const adapter = apiClient.defaults.adapter;
beforeEach(() => {
  ds = downloadShell();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(async () => {
  await new Promise((r) => setTimeout(r, 30));
  apiClient.defaults.adapter = adapter;
  vi.restoreAllMocks();
});

describe('download button', () => {
  it.each([
    ['two running translations: the first task of the list', [taskOf('AniDUB', { fragsDone: 1, fragsAll: 3 }), taskOf('JAM', { fragsDone: 2, fragsAll: 3 })], [], '33%'],
    ['a task whose counts are unknown', [taskOf('AniDUB', { fragsDone: 0, fragsAll: 999 })], [], '0%'],
    ['episode 3 is not episode 30, nor another title', [taskOf('X', { title: `${head} 30 эп. в X (720p)` }), taskOf('Y', { anime_id: 8 })], [], 'download'],
    ['downloaded in any translation', [], [record('t')], 'download_done'],
    ['downloaded, but only another episode', [], [record('t', 7, 4)], 'download'],
  ])('%s', async (_name, tasks, finished, shown) => {
    ds.shim.files.set('downloaded_episodes.json', JSON.stringify(finished));
    const setOpen = vi.fn();
    const { store } = renderWithStore(<DownloadButton episode={episode} setDialogOpen={setOpen} />);
    store.dispatch(setCurrentAnime(anime));
    for (const t of tasks) store.dispatch(addDownloadTask(t));
    await waitFor(() => expect(screen.getByRole('button')).toHaveTextContent(shown));
    fireEvent.click(screen.getByRole('button'));
    expect(setOpen).toHaveBeenCalledWith(true);
  });
});

describe('download dialog', () => {
  const list = [
    { anime_id: 7, episode: 3, translation: 'AniDUB', quality: 720 },
    { anime_id: 7, episode: 3, translation: 'AniDUB', quality: 720 },
    { anime_id: 7, episode: 3, translation: 'JAM', quality: 480 },
    { anime_id: 7, episode: 4, translation: 'Other', quality: 1080 },
  ];

  function open(sources: unknown[]) {
    const api = fakeApi({
      'GET kodik/morvale/list/7': () => list,
      'GET kodik/additional/7/3*': () => sources,
      'GET videos/sources/*': () => [],
    });
    const setOpen = vi.fn();
    const view = renderWithStore(<DownloadDialog open episode={episode} setOpen={setOpen} />, {
      common: { common: { ...initialCommonState.common, currentAnime: anime } },
    });
    return { ...view, api, setOpen };
  }

  it('offers the translations of the episode, each quality as listed, and adds the task', async () => {
    const { store, setOpen } = open([
      { quality: 720, src: 'https://m.test/ep.mp4' },
      { quality: 720, src: 'https://m.test/hls/720/index.m3u8' },
    ]);
    store.dispatch(cancelTask({ title: `${head} 3 эп. в AniDUB (720p)`, src: '' }));
    store.dispatch(cancelTask({ title: 'other task', src: '' }));
    await screen.findByText('AniDUB');
    expect(screen.queryByText('Other')).toBeNull();
    fireEvent.click(screen.getByText('AniDUB'));
    expect(screen.getAllByText('720p')).toHaveLength(2);
    fireEvent.click(screen.getAllByText('720p')[1]);
    expect(screen.getAllByText('720p')[0]).toHaveClass('diag-button accent');
    fireEvent.click(screen.getByText('Скачать'));
    await waitFor(() => expect(setOpen).toHaveBeenCalledWith(false));
    const { downloadTasks, tasksToCancel } = store.getState().videos.videos;
    expect(downloadTasks).toEqual([
      { title: `${head} 3 эп. в AniDUB (720p)`, src: 'https://m.test/hls/720/index.m3u8', anime_id: 7, episode: 3, translation: 'AniDUB', quality: 720, fragsDone: 0, fragsAll: 999 },
    ]);
    expect(tasksToCancel.map((c) => c.title)).toEqual(['other task']);
  });

  it.each([
    ['only an MP4 of that quality', [{ quality: 720, src: 'https://m.test/ep.mp4' }]],
    ['a marker instead of an address', [{ quality: 720, src: 'only_auth' }]],
  ])('shows "Ошибка" with %s', async (_name, sources) => {
    const { store, setOpen } = open(sources);
    fireEvent.click(await screen.findByText('AniDUB'));
    fireEvent.click(screen.getAllByText('720p')[0]);
    fireEvent.click(screen.getByText('Скачать'));
    await screen.findByText('Ошибка');
    expect(setOpen).not.toHaveBeenCalled();
    expect(store.getState().videos.videos.downloadTasks).toEqual([]);
  });

  it('lists the downloaded episodes of the title', async () => {
    ds.shim.files.set('downloaded_episodes.json', JSON.stringify([record('a'), record('b', 8, 5), record('c', 7, 9)]));
    open([]);
    fireEvent.click(screen.getByText('Скачанное'));
    await screen.findByText('9 эпизод');
    expect(screen.getByText('3 эпизод')).toBeInTheDocument();
    expect(screen.queryByText('5 эпизод')).toBeNull();
    expect(screen.getAllByText('AniDUB, 720p')).toHaveLength(2);
  });
});

describe('downloads tab', () => {
  const section = (name: string) => screen.getByText(name).nextElementSibling as HTMLElement;
  const texts = (name: string) => [...section(name).querySelectorAll('.downloads_el_title')].map((e) => e.textContent);

  it('sorts running, finished and partial downloads, and deletes an episode with all its pieces', async () => {
    const running = taskOf('AniDUB', { fragsDone: 1, fragsAll: 4 });
    const done = taskOf('Done', { done: true, fragsDone: 2, fragsAll: 2 });
    ds.shim.files.set('downloaded_episodes.json', JSON.stringify([record('Fin'), record(''), record('Fin')]));
    ds.shim.files.set(
      'frags.json',
      JSON.stringify([piece('Fin', 1, 7), piece(running.title, 1, 7), piece('Part', 1), piece(done.title, 1, 7), piece('Fin', 2), piece('Fin', 3, 8), piece('Part', 2)]),
    );
    const { store } = renderWithStore(<DownloadsTab />);
    store.dispatch(addDownloadTask(running));
    store.dispatch(addDownloadTask(done));

    await waitFor(() => expect(texts('Скачано')).toEqual(['Fin', 'Без названия', 'Fin']));
    expect(texts('Скачивается')).toEqual([running.title]);
    expect(within(section('Скачивается')).getByText('25%')).toBeInTheDocument();
    // "Fin" of title 8 is another title's download that shares the name.
    await waitFor(() => expect(texts('Скачано частично')).toEqual(['Part', 'Fin']));

    fireEvent.click(within(section('Скачивается')).getByTitle('Остановить'));
    expect(store.getState().videos.videos.tasksToCancel).toEqual([running]);

    fireEvent.click(within(section('Скачано')).getAllByText('delete')[0]);
    await waitFor(() => expect(texts('Скачано')).toEqual(['Без названия']));
    const left = JSON.parse(ds.shim.files.get('frags.json')!) as PieceRecord[];
    expect(left.map((p) => p.server)).toEqual([`${running.title}/1`, 'Part/1', `${done.title}/1`, 'Fin/3', 'Part/2']);
    const deleted = ds.shim.calls.filter((c) => c.cmd === 'delete_files_async').map((c) => c.args.paths);
    expect(deleted).toEqual([['/d/frags/Fin-1-7', '/d/frags/Fin-2-undefined']]);

    fireEvent.click(within(section('Скачано частично')).getAllByText('delete')[0]);
    await waitFor(() => expect(texts('Скачано частично')).toEqual(['Fin']));
  });

  it('a download stopped after a piece moves from running to partly downloaded', async () => {
    const t = taskOf('AniDUB', { src: 'https://m.test/dl/index.m3u8' });
    const pieces = ['https://m.test/dl/0.ts', 'https://m.test/dl/1.ts'];
    const clock = new VirtualClock();
    const view = renderWithStore(<DownloadsTab />);
    const stop = startDownloadManager(view.store, {
      clock,
      fetchPlaylist: async () => ['#EXTM3U', ...pieces, ''].join('\n'),
    });
    ds.onDownload = (url) => {
      if (url === pieces[0]) view.store.dispatch(cancelTask(t));
    };
    view.store.dispatch(addDownloadTask(t));
    await waitFor(() => expect(texts('Скачано частично')).toEqual([t.title]));
    expect(texts('Скачивается')).toEqual([]);
    expect(texts('Скачано')).toEqual([]);
    stop();
  });
});
