// One setting: its title and content, shown while the query is empty or found in its
// keywords. A hidden block stays mounted so its fields keep what was typed.
import type { ReactNode } from 'react';
import { HighlightedText } from './HighlightedText';

export interface BlockProps {
  query: string;
  highlight: string;
}

export const blockShown = (keywords: string, query: string) => query === '' || keywords.includes(query);

export function SettingBlock({
  title,
  keywords,
  query,
  highlight,
  children,
}: BlockProps & { title: string; keywords: string; children: ReactNode }) {
  return (
    <div className="settings-setting" style={blockShown(keywords, query) ? undefined : { display: 'none' }}>
      <div className="index-page-block-title search-page-block-title settings-setting-title">
        <span>
          <HighlightedText text={title} query={query} className={highlight} />
        </span>
      </div>
      {children}
    </div>
  );
}
