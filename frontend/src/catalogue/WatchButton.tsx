import { useEffect, useRef, useState } from 'react';
import { useAppDispatch } from '../core/hooks';
import { setPage, setPageProps } from '../core/commonSlice';
import { formatTime } from '../core/helpers';
import { watchSave } from '../core/records';
import { logRequestError } from '../core/requestError';
import { fetchLatestSave, type SaveRecord } from './saves';

export function watchLabel(save: SaveRecord | undefined): string {
  if (!save) return 'Смотреть';
  return `${save.episode?.number} эп. (${formatTime(save.time)})`;
}

export function WatchButton({ titleId }: { titleId: number }) {
  const dispatch = useAppDispatch();
  const [save, setSave] = useState<SaveRecord>();
  const shownId = useRef(titleId);
  shownId.current = titleId;

  useEffect(() => {
    setSave(undefined);
    if (!titleId) return;
    fetchLatestSave(titleId)
      .then((latest) => {
        if (shownId.current === titleId) setSave(latest);
      })
      .catch((e) => logRequestError(e));
  }, [titleId]);

  const start = () => {
    const watch_save = save ? watchSave(save.episode?.anime_id, save.episode?.number, save.time) : undefined;
    dispatch(setPageProps(watch_save ? { id: titleId, watch_save } : { id: titleId }));
    dispatch(setPage({ page: 'player' }));
  };

  return (
    <button className="watch_button" onClick={start}>
      <span className="material-symbols-rounded">play_arrow</span>
      {watchLabel(save)}
    </button>
  );
}
