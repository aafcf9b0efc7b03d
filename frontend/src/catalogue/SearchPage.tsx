import { useEffect, useRef, useState } from 'react';
import { useAppDispatch } from '../core/hooks';
import { Spinner } from '../core/chrome';
import { lastNumber } from '../core/helpers';
import { logRequestError } from '../core/requestError';
import { useLatest } from '../core/useLatest';
import { FilterResults } from './FilterResults';
import { filterQuery, type FilterEntry } from './filters';
import { openTitle } from './openTitle';
import { getRecentSearches, type RecentSearch } from './recent';
import { RecentSearches } from './RecentSearches';
import { fetchFilter, searchTitles, type Title } from './records';
import { SearchFilter } from './SearchFilter';
import { TitleCard } from './TitleCard';
import { cacheTitles } from './titleCache';

export const SEARCH_DELAY_MS = 1500;

export function SearchPage() {
  const dispatch = useAppDispatch();
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<Title[]>([]);
  const [searching, setSearching] = useState(false);
  const [selection, setSelection] = useState<FilterEntry[]>([]);
  const [filterResults, setFilterResults] = useState<Title[]>([]);
  const [recent, setRecent] = useState<RecentSearch[]>(() => getRecentSearches());
  const scheduled = useRef<ReturnType<typeof setTimeout>>();
  // Only the answer for the latest text or selection may change what shows.
  const latestText = useLatest();
  const latestFilter = useLatest();

  const schedule = (text: string) => {
    clearTimeout(scheduled.current);
    scheduled.current = undefined;
    const wanted = latestText();
    if (text === '') {
      setSearching(false);
      return;
    }
    setSearching(true);
    // Left running when the page goes: its answer still reaches the title cache.
    scheduled.current = setTimeout(() => {
      searchTitles(text)
        .then((answer) => {
          cacheTitles(answer);
          if (!wanted()) return;
          setResults(answer);
          setSearching(false);
        })
        .catch((e) => {
          logRequestError(e);
          if (wanted()) setSearching(false);
        });
    }, SEARCH_DELAY_MS);
  };

  const panelShown = query === '';
  useEffect(() => {
    if (!panelShown) return;
    const wanted = latestFilter();
    if (selection.length === 0) {
      setFilterResults([]);
      return;
    }
    fetchFilter(filterQuery(selection))
      .then((answer) => wanted() && setFilterResults(answer))
      .catch((e) => {
        logRequestError(e);
        if (wanted()) setFilterResults([]);
      });
  }, [selection, panelShown, latestFilter]);

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    const id = lastNumber(query);
    if (id) openTitle(dispatch, id);
    else schedule(query);
  };

  const hasFilterResults = filterResults.length > 0;
  return (
    <div className="index-block search-page">
      <input
        className="search_input"
        placeholder="Поиск"
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          schedule(e.target.value);
        }}
        onKeyDown={onKeyDown}
      />
      <div className="index-page-block-title search-page-block-title">
        {query === '' ? 'Начните писать' : `Поиск "${query}":`}
        {searching && (
          <div className="search_loader">
            <Spinner size={28} />
          </div>
        )}
      </div>
      {query !== '' && (
        <div className="index-block-content">
          {results.map((anime, i) => (
            <TitleCard key={`${anime?.id}-${i}`} anime={anime} dispatch={dispatch} />
          ))}
        </div>
      )}
      <div className="search_other_blocks">
        {hasFilterResults ? (
          <FilterResults results={filterResults} />
        ) : (
          query === '' && <RecentSearches list={recent} onRemove={(id) => setRecent((l) => l.filter((r) => Number(r.anime_id) !== id))} />
        )}
        {panelShown && <SearchFilter selection={selection} onChange={setSelection} active={hasFilterResults} />}
      </div>
    </div>
  );
}
