import { useState } from 'react';
import { filterGroups, isSelected, toggleFilter, type FilterEntry } from './filters';

const FIRST_GENRES = 10;

export function SearchFilter({
  selection,
  onChange,
  active,
}: {
  selection: FilterEntry[];
  onChange: (next: FilterEntry[]) => void;
  active: boolean;
}) {
  const [allGenres, setAllGenres] = useState(false);
  return (
    <div className={active ? 'search_filter active' : 'search_filter'}>
      {active && (
        <button className="search_filter_reset" onClick={() => onChange([])}>
          Сбросить
        </button>
      )}
      {filterGroups.map((group) => {
        const genres = group.entries[0]?.type === 'genre';
        const shown = genres && !allGenres ? group.entries.slice(0, FIRST_GENRES) : group.entries;
        return (
          <div key={group.title} className="search_filter_group">
            <p className="index-page-block-title search_filter_title">{group.title}</p>
            <div className="search_filter_vars">
              {shown.map((entry) => (
                <button
                  key={entry.ru}
                  className={isSelected(selection, entry) ? 'search_active_button' : undefined}
                  onClick={() => onChange(toggleFilter(selection, entry))}
                >
                  {entry.ru}
                </button>
              ))}
              {genres && !allGenres && (
                <button className="search_more" onClick={() => setAllGenres(true)}>
                  ...
                </button>
              )}
            </div>
          </div>
        );
      })}
    </div>
  );
}
