import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { CancelRequest, DownloadTask } from './records';

export interface VideosFields {
  downloadTasks: DownloadTask[];
  tasksToCancel: (CancelRequest | DownloadTask)[];
}

export interface VideosState {
  videos: VideosFields;
}

export const initialVideosState: VideosState = {
  videos: { downloadTasks: [], tasksToCancel: [] },
};

export interface TaskStat {
  title: string;
  anime_id?: number;
  done: number;
  all: number;
}

// Task titles keep only 16 characters of the title name, so two titles can share one;
// the title id tells them apart whenever both sides carry it.
export function isSameTask(a: { title: string; anime_id?: number }, b: { title: string; anime_id?: number }): boolean {
  if (a.title !== b.title) return false;
  return a.anime_id === undefined || b.anime_id === undefined || a.anime_id === b.anime_id;
}

/**
 * Whether a stop request names the task. A task stored before tasks carried their title
 * id is named by its title alone; a request without an id names only such a task.
 */
export function stopNames(request: { title: string; anime_id?: number }, task: { title: string; anime_id?: number }): boolean {
  return request.title === task.title && (task.anime_id === undefined || request.anime_id === task.anime_id);
}

const videosSlice = createSlice({
  name: 'videos',
  initialState: initialVideosState,
  reducers: {
    addDownloadTask(state, action: PayloadAction<DownloadTask>) {
      if (state.videos.downloadTasks.some((t) => isSameTask(t, action.payload))) return;
      state.videos.downloadTasks.push(action.payload);
    },
    removeTask(state, action: PayloadAction<{ title: string; anime_id?: number }>) {
      state.videos.downloadTasks = state.videos.downloadTasks.filter((t) => !isSameTask(t, action.payload));
    },
    cancelTask(state, action: PayloadAction<CancelRequest | DownloadTask>) {
      state.videos.tasksToCancel.push(action.payload);
    },
    setTasksToCancel(state, action: PayloadAction<(CancelRequest | DownloadTask)[]>) {
      state.videos.tasksToCancel = action.payload;
    },
    updateTaskStat(state, action: PayloadAction<TaskStat>) {
      const { done, all } = action.payload;
      const task = state.videos.downloadTasks.find((t) => isSameTask(t, action.payload));
      if (!task) return;
      task.fragsDone = done;
      task.fragsAll = all;
      if (done === all && all > 0) task.done = true;
    },
  },
});

export const { addDownloadTask, removeTask, cancelTask, setTasksToCancel, updateTaskStat } = videosSlice.actions;
export const videosReducer = videosSlice.reducer;

type Root = { videos: VideosState };

export const selectDownloadTasks = (s: Root) => s.videos.videos.downloadTasks;
export const selectTasksToCancel = (s: Root) => s.videos.videos.tasksToCancel;
