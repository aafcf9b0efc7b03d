import { useEffect, useRef, useState } from 'react';
import { useAppDispatch } from '../core/hooks';
import { fetchFolderItems, TitleCard, type Title } from '../catalogue';
import { Spinner } from '../core/chrome';
import { logRequestError } from '../core/requestError';
import { TabHeading } from './TabHeading';

interface Listing {
  folder: string;
  titles: Title[];
  count: number;
}

/**
 * A folder's titles, page by page. One page request at a time; an answer for a folder
 * that is no longer shown is dropped and the shown folder starts again from page 0.
 */
function useFolderTitles(folder: string) {
  const [listing, setListing] = useState<Listing>({ folder, titles: [], count: 0 });
  const [loading, setLoading] = useState(false);
  const shown = useRef(folder);
  const busy = useRef(false);
  // The last page that arrived; a failed page is asked for again by the next "more".
  const lastPage = useRef(-1);
  const alive = useRef(true);
  shown.current = folder;

  const request = (page: number) => {
    if (busy.current) return;
    busy.current = true;
    setLoading(true);
    const asked = shown.current;
    fetchFolderItems(asked, page)
      .then(({ items, count }) => {
        if (!alive.current || asked !== shown.current) return;
        lastPage.current = page;
        const added = items.map((item) => item?.anime).filter((a): a is Title => !!a);
        setListing((l) => (l.folder === asked ? { folder: asked, titles: [...l.titles, ...added], count } : l));
      })
      .catch((e) => logRequestError(e))
      .finally(() => {
        busy.current = false;
        if (!alive.current) return;
        setLoading(false);
        if (asked !== shown.current) request(0);
      });
  };

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    setListing({ folder, titles: [], count: 0 });
    lastPage.current = -1;
    request(0);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new folder starts over; the loader reads the shown folder through refs
  }, [folder]);

  const more = () => request(lastPage.current + 1);
  return { listing, loading, more };
}

export function FolderView({ title }: { title: string }) {
  const dispatch = useAppDispatch();
  const { listing, loading, more } = useFolderTitles(title);
  const { titles, count } = listing;
  return (
    <>
      <TabHeading text={title} loading={loading} />
      <div className="index-block-content">
        {titles.map((anime, i) => (
          <TitleCard key={`${anime?.id}-${i}`} anime={anime} dispatch={dispatch} />
        ))}
      </div>
      {titles.length > 0 && titles.length < count && (
        <button className="folder_more" onClick={more} disabled={loading}>
          {loading ? <Spinner size={16} /> : 'Загрузить больше'}
        </button>
      )}
    </>
  );
}
