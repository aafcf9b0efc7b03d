// The HLS library compiled from its own sources (shipped in its package) with the
// features our streams use: alternate audio and subtitle renditions, variable
// substitution, the wider transport-stream codecs. DRM key systems, CMCD reporting and
// content steering stay out; the service's streams use none of them and they would put
// the script over its size budget.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

const source = fileURLToPath(new URL('node_modules/hls.js/src/', import.meta.url));
const version: string = JSON.parse(readFileSync(new URL('node_modules/hls.js/package.json', import.meta.url), 'utf8')).version;

const features = {
  ALT_AUDIO: true,
  SUBTITLES: true,
  VARIABLE_SUBSTITUTION: true,
  M2TS_ADVANCED_CODECS: true,
  MEDIA_CAPABILITIES: true,
  EME_DRM: false,
  CMCD: false,
  CONTENT_STEERING: false,
};

/** Build-time constants the library's sources are written against. */
export const hlsDefines: Record<string, string> = {
  __VERSION__: JSON.stringify(version),
  ...Object.fromEntries(Object.entries(features).map(([name, on]) => [`__USE_${name}__`, String(on)])),
};

const ENTRY = '\0hls-library';

/** Resolves `hls.js` to the library's sources; the switched-off CMCD module is never read. */
export function hlsLibrary(): Plugin {
  return {
    name: 'morvale-hls-library',
    enforce: 'pre',
    resolveId(id, importer) {
      if (id === 'hls.js') return ENTRY;
      // Its only import left is the unused default of the library's config, and its own
      // dependency is not installed.
      if (importer?.startsWith(source) && id.endsWith('/cmcd-controller')) return `${source}empty-es.js`;
      return null;
    },
    load(id) {
      if (id !== ENTRY) return null;
      return [
        `export { default } from ${JSON.stringify(source + 'hls.ts')};`,
        `export { Events } from ${JSON.stringify(source + 'events.ts')};`,
        `export { ErrorTypes, ErrorDetails } from ${JSON.stringify(source + 'errors.ts')};`,
      ].join('\n');
    },
  };
}
