import { describe, expect, it } from 'vitest';
import type { DownloadTask } from './records';
import {
  addDownloadTask,
  cancelTask,
  initialVideosState,
  removeTask,
  setTasksToCancel,
  stopNames,
  updateTaskStat,
  videosReducer,
  type VideosState,
} from './videosSlice';

const task = (title: string, extra: Partial<DownloadTask> = {}): DownloadTask => ({
  title,
  src: 'https://media/x.m3u8',
  anime_id: 1,
  fragsDone: 0,
  fragsAll: 999,
  ...extra,
});

const run = (state: VideosState, ...actions: Parameters<typeof videosReducer>[1][]) => actions.reduce(videosReducer, state);

describe('videos slice', () => {
  it('adds a task once per title and title id', () => {
    const s = run(
      initialVideosState,
      addDownloadTask(task('A 1 эп. в X (720p)')),
      addDownloadTask(task('A 1 эп. в X (720p)', { src: 'other' })),
      // Same 16-character head, different title: a task of its own.
      addDownloadTask(task('A 1 эп. в X (720p)', { anime_id: 2 })),
    );
    expect(s.videos.downloadTasks.map((t) => [t.anime_id, t.src])).toEqual([
      [1, 'https://media/x.m3u8'],
      [2, 'https://media/x.m3u8'],
    ]);
  });

  it('removes every task of the title, and only that title id when given', () => {
    const start = run(
      initialVideosState,
      addDownloadTask(task('a')),
      addDownloadTask(task('b')),
      addDownloadTask(task('a', { anime_id: 2 })),
    );
    expect(run(start, removeTask({ title: 'a' })).videos.downloadTasks.map((t) => t.title)).toEqual(['b']);
    expect(run(start, removeTask({ title: 'a', anime_id: 2 })).videos.downloadTasks.map((t) => [t.title, t.anime_id])).toEqual([
      ['a', 1],
      ['b', 1],
    ]);
  });

  it('marks done only when done equals a positive total, and never unmarks', () => {
    const s0 = run(initialVideosState, addDownloadTask(task('a')));
    const zero = run(s0, updateTaskStat({ title: 'a', done: 0, all: 0 }));
    expect(zero.videos.downloadTasks[0]).toMatchObject({ fragsDone: 0, fragsAll: 0 });
    expect(zero.videos.downloadTasks[0].done).toBeUndefined();

    const done = run(s0, updateTaskStat({ title: 'a', done: 3, all: 3 }), updateTaskStat({ title: 'a', done: 1, all: 4 }));
    expect(done.videos.downloadTasks[0]).toMatchObject({ fragsDone: 1, fragsAll: 4, done: true });

    expect(run(s0, updateTaskStat({ title: 'nope', done: 1, all: 1 }))).toEqual(s0);
  });

  it('collects stop requests and replaces the list', () => {
    const s = run(initialVideosState, cancelTask({ title: 'a', src: '', anime_id: 1 }), cancelTask(task('b')));
    expect(s.videos.tasksToCancel.map((t) => t.title)).toEqual(['a', 'b']);
    expect(run(s, setTasksToCancel([])).videos.tasksToCancel).toEqual([]);
  });

  // Two titles sharing their first 16 characters give the same task title.
  it.each([
    ['the same title id', { anime_id: 1 }, { anime_id: 1 }, true],
    ['another title id', { anime_id: 2 }, { anime_id: 1 }, false],
    ['no id against a task that has one', {}, { anime_id: 1 }, false],
    ['a task stored without an id, by title', { anime_id: 2 }, {}, true],
  ])('a stop request with %s names the task: %s', (_what, request, stored, named) => {
    const t = 'Одинаковое начал 1 эп. в X (720p)';
    expect(stopNames({ title: t, ...request }, { title: t, ...stored })).toBe(named);
    expect(stopNames({ title: 'other', ...request }, { title: t, ...stored })).toBe(false);
  });
});
