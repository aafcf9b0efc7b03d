import { Spinner } from '../core/chrome';

export function TabHeading({ text, loading }: { text: string; loading: boolean }) {
  return (
    <div className="index-page-block-title wl library_heading">
      {text}
      {loading && (
        <div className="search_loader">
          <Spinner size={28} />
        </div>
      )}
    </div>
  );
}
