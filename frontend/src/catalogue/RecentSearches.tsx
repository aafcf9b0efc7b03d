import { useAppDispatch } from '../core/hooks';
import { openTitle } from './openTitle';
import { addRecentSearch, removeRecentSearch, type RecentSearch } from './recent';

export function RecentSearches({ list, onRemove }: { list: RecentSearch[]; onRemove: (animeId: number) => void }) {
  const dispatch = useAppDispatch();
  if (list.length === 0) return null;
  return (
    <div className="search_recent">
      {list.map((entry) => (
        <div
          key={entry.anime_id}
          className="search_recent_element"
          onClick={() => {
            openTitle(dispatch, Number(entry.anime_id));
            addRecentSearch(Number(entry.anime_id), entry.title || '', entry.pic);
          }}
        >
          <div className="search_recent_element_pic" style={{ backgroundImage: `url(${JSON.stringify(entry.pic ?? '')})` }} />
          <span className="search_recent_element_title">{entry.title}</span>
          <button
            className="search_recent_element_delete"
            onClick={(e) => {
              e.stopPropagation();
              removeRecentSearch(Number(entry.anime_id));
              onRemove(Number(entry.anime_id));
            }}
          >
            <span className="material-symbols-rounded">close</span>
          </button>
        </div>
      ))}
    </div>
  );
}
