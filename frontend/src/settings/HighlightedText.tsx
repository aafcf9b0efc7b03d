// A text with every occurrence of the query, in any case, wrapped in the highlight.
import { Fragment } from 'react';

export interface TextPart {
  text: string;
  match: boolean;
}

// The query is plain text, never a pattern.
const escapePattern = (s: string) => s.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&');

export function splitByQuery(text: string, query: string): TextPart[] {
  if (query.trim() === '') return [{ text, match: false }];
  const parts: TextPart[] = [];
  let at = 0;
  for (const m of text.matchAll(new RegExp(escapePattern(query), 'giu'))) {
    const start = m.index ?? 0;
    if (start > at) parts.push({ text: text.slice(at, start), match: false });
    parts.push({ text: m[0], match: true });
    at = start + m[0].length;
  }
  if (at < text.length) parts.push({ text: text.slice(at), match: false });
  return parts;
}

export function HighlightedText({ text, query, className }: { text: string; query: string; className: string }) {
  return (
    <>
      {splitByQuery(text, query).map((p, i) =>
        p.match ? (
          <span key={i} className={className}>
            {p.text}
          </span>
        ) : (
          <Fragment key={i}>{p.text}</Fragment>
        ),
      )}
    </>
  );
}
