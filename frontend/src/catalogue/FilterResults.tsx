import { useAppDispatch } from '../core/hooks';
import type { Title } from './records';
import { TitleCard } from './TitleCard';

export function FilterResults({ results }: { results: Title[] }) {
  const dispatch = useAppDispatch();
  return (
    <div className="search_filter_results">
      {results.map((anime, i) => (
        <TitleCard key={`${anime?.id}-${i}`} anime={anime} dispatch={dispatch} />
      ))}
      {/* Room under the last cards, so the floating panel never covers them. */}
      <div className="search_filter_spacer" />
    </div>
  );
}
