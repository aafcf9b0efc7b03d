// A small web-font service: /css2?family=... stylesheets whose faces point at font
// files served here, from the packages in testing/node_modules.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

import { reply } from '../server.mjs';

const require = createRequire(import.meta.url);
const openSansDir = dirname(require.resolve('@fontsource/open-sans/package.json'));
const symbolsDir = dirname(require.resolve('material-symbols/package.json'));

const WEIGHTS = [300, 400, 500, 600, 700, 800];
const SUBSETS = ['cyrillic', 'latin'];

// unicode-range per subset, as fontsource gives it.
function subsetRanges() {
  const css = readFileSync(join(openSansDir, '400.css'), 'utf8');
  const ranges = {};
  for (const m of css.matchAll(/open-sans-([a-z-]+)-400-normal \*\/[\s\S]*?unicode-range: ([^;]+);/g)) ranges[m[1]] = m[2];
  return ranges;
}

// "ital,wght@0,300..800;1,300..800" -> [{ italic, weights }]
function openSansFaces(axes) {
  if (!axes) return [{ italic: false, weights: [400] }];
  const [names, tuples] = axes.split('@');
  const keys = names.split(',');
  const out = [];
  for (const tuple of (tuples ?? '').split(';').filter(Boolean)) {
    const values = tuple.split(',');
    const get = (k) => values[keys.indexOf(k)];
    const italic = get('ital') === '1';
    const w = get('wght') ?? '400';
    const [lo, hi] = w.includes('..') ? w.split('..').map(Number) : [Number(w), Number(w)];
    out.push({ italic, weights: WEIGHTS.filter((x) => x >= lo && x <= hi) });
  }
  return out;
}

// The headers a public web-font service answers with, so the web view's HTTP cache keeps
// both for later starts without the service: stylesheets for a day (and stale for a week
// more), font files for a year.
const DAY = 86_400;
function cacheHeaders(maxAge, control, since) {
  return {
    'Cache-Control': control,
    Expires: new Date(Date.now() + maxAge * 1000).toUTCString(),
    'Last-Modified': since,
    'Timing-Allow-Origin': '*',
    'Cross-Origin-Resource-Policy': 'cross-origin',
  };
}
const stylesheetHeaders = (since) => cacheHeaders(DAY, `private, max-age=${DAY}, stale-while-revalidate=${7 * DAY}`, since);
const fontFileHeaders = (since) => cacheHeaders(365 * DAY, `public, max-age=${365 * DAY}`, since);

export function fontRoutes(service, router) {
  const since = new Date().toUTCString();
  const ranges = subsetRanges();
  const files = new Map([['material-symbols-rounded.woff2', join(symbolsDir, 'material-symbols-rounded.woff2')]]);
  for (const subset of SUBSETS)
    for (const w of WEIGHTS)
      for (const style of ['normal', 'italic']) {
        const name = `open-sans-${subset}-${w}-${style}.woff2`;
        files.set(name, join(openSansDir, 'files', name));
      }

  const base = () => service.urls.fonts;
  const openSans = (axes, display) =>
    openSansFaces(axes).flatMap(({ italic, weights }) =>
      weights.flatMap((w) =>
        SUBSETS.map(
          (subset) => `/* ${subset} */
@font-face {
  font-family: 'Open Sans';
  font-style: ${italic ? 'italic' : 'normal'};
  font-weight: ${w};
  font-stretch: 100%;
  font-display: ${display};
  src: url(${base()}/files/open-sans-${subset}-${w}-${italic ? 'italic' : 'normal'}.woff2) format('woff2');
  unicode-range: ${ranges[subset]};
}`,
        ),
      ),
    );
  const symbols = (display) => [
    `@font-face {
  font-family: 'Material Symbols Rounded';
  font-style: normal;
  font-weight: 100 700;
  font-display: ${display};
  src: url(${base()}/files/material-symbols-rounded.woff2) format('woff2');
}

.material-symbols-rounded {
  font-family: 'Material Symbols Rounded';
  font-weight: normal;
  font-style: normal;
  font-size: 24px;
  line-height: 1;
  letter-spacing: normal;
  text-transform: none;
  display: inline-block;
  white-space: nowrap;
  word-wrap: normal;
  direction: ltr;
  -webkit-font-feature-settings: 'liga';
  -webkit-font-smoothing: antialiased;
}`,
  ];

  return router
    .get('/css2', (r) => {
      const display = r.query.get('display') ?? 'block';
      const rules = [];
      for (const family of r.query.getAll('family')) {
        const [name, axes] = family.split(':');
        if (name === 'Open Sans') rules.push(...openSans(axes, display));
        else if (name === 'Material Symbols Rounded') rules.push(...symbols(display));
        else return reply.error(400, `unknown family: ${name}`);
      }
      if (!rules.length) return reply.error(400, 'family is required');
      return reply.body(rules.join('\n\n') + '\n', 'text/css; charset=utf-8', 200, stylesheetHeaders(since));
    })
    .get('/files/:name', (r) => {
      const path = files.get(r.params.name);
      if (!path) return reply.error(404, 'no such font');
      return reply.body(readFileSync(path), 'font/woff2', 200, fontFileHeaders(since));
    });
}
