// The update screen's steps: which are done and which one is under way, as the
// install call's progress events move them along.
import type { DownloadEvent } from '../bridge';

export const FOUND = 'Найдено обновление';
export const DOWNLOADING = 'Загрузка обновления';
export const DOWNLOADED = 'Обновление загружено';
export const INSTALLING = 'Установка обновления';
// Shown in place of the step under way when the download or install fails.
export const FAILED = 'Не удалось установить обновление';

export interface UpdateState {
  updating: boolean;
  status: string;
  doneSteps: string[];
  failed: boolean;
}

export const initialUpdateState: UpdateState = { updating: false, status: '', doneSteps: [], failed: false };

export type UpdateAction =
  | { type: 'found' }
  | { type: 'progress'; event: DownloadEvent }
  | { type: 'failed' }
  | { type: 'dismissed' };

export function updateReducer(state: UpdateState, action: UpdateAction): UpdateState {
  if (action.type === 'found') return { ...state, updating: true, status: FOUND };
  if (action.type === 'failed') return { ...state, failed: true };
  if (action.type === 'dismissed') return initialUpdateState;
  switch (action.event.event) {
    case 'Started':
      return { ...state, doneSteps: [...state.doneSteps, FOUND], status: DOWNLOADING };
    case 'Progress':
      // One event per chunk: the download step stands once, last.
      return { ...state, doneSteps: [...state.doneSteps.filter((s) => s !== DOWNLOADING), DOWNLOADING], status: DOWNLOADED };
    case 'Finished':
      return { ...state, doneSteps: [...state.doneSteps, DOWNLOADED], status: INSTALLING };
    default:
      return state;
  }
}
