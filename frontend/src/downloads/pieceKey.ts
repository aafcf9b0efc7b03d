// The key under which a downloaded playlist or media piece is recorded in frags.json and
// looked up at playback: the URL's path without host and query, so a piece is found
// again when only its host or its token query differs.
export function pieceKey(url: string): string {
  return url.split('/').slice(3).join('/').split('?')[0];
}
