import { useState } from 'react';
import { useAppDispatch } from '../core/hooks';
import { fetchRecentlyWatched, fetchTitlesByIds, TitleCard, type Title } from '../catalogue';
import { useCachedThenFresh } from '../core/useCachedThenFresh';
import { loadRecentlyWatched, saveRecentlyWatched } from './libraryCache';
import { TabHeading } from './TabHeading';

export const RECENTLY_LIMIT = 15;

async function fetchRecentTitles(): Promise<Title[]> {
  const ids = (await fetchRecentlyWatched()).slice(0, RECENTLY_LIMIT);
  return ids.length > 0 ? fetchTitlesByIds(ids) : [];
}

export function RecentlyWatchedTab() {
  const dispatch = useAppDispatch();
  const [titles, setTitles] = useState<Title[]>([]);
  const loading = useCachedThenFresh<Title[]>(
    { cached: loadRecentlyWatched, fresh: fetchRecentTitles, show: setTitles, keep: (list) => void saveRecentlyWatched(list), perAccount: true },
    [],
  );

  return (
    <>
      <TabHeading text="Недавно смотрели" loading={loading} />
      <div className="index-block-content">
        {titles.map((anime, i) => (
          <TitleCard key={`${anime?.id}-${i}`} anime={anime} dispatch={dispatch} />
        ))}
      </div>
    </>
  );
}
