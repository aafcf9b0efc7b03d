import { settings } from './deployment';

export const TEXT_FONT_QUERY = 'family=Open+Sans:ital,wght@0,300..800;1,300..800&display=swap';

/**
 * Links the text font from the configured font service, ahead of the other stylesheets.
 * The sheet loads for print first, which holds up nothing, and applies once it is in.
 */
export function linkTextFont(doc: Document = document): void {
  const href = `${settings.fontService}/css2?${TEXT_FONT_QUERY}`;
  if (doc.querySelector(`link[href="${CSS.escape(href)}"]`)) return;
  const link = doc.createElement('link');
  link.rel = 'stylesheet';
  link.href = href;
  link.media = 'print';
  link.addEventListener('load', () => (link.media = 'all'), { once: true });
  doc.head.prepend(link);
}
