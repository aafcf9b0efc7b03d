import { useEffect, useState } from 'react';
import { useAppDispatch } from '../core/hooks';
import { fetchRecentlyWatched, fetchTitlesByIds, type Title, TitleCard } from '../catalogue';
import { accountEpoch } from '../core/persistence/accountCaches';
import { logRequestError } from '../core/requestError';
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
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let current = true;
    let answered = false;
    const epoch = accountEpoch();
    loadRecentlyWatched().then((cached) => current && !answered && setTitles(cached));
    fetchRecentTitles()
      .then((list) => {
        answered = true;
        if (current) setTitles(list);
        if (accountEpoch() === epoch) void saveRecentlyWatched(list);
      })
      .catch((e) => logRequestError(e))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, []);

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
