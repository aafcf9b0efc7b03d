#!/usr/bin/env bash
# Builds the front end into a temporary folder and prints the size of its script and
# stylesheet, raw and after brotli (quality 11, as the asset table stores them), against
# the size budget. Exits non-zero when a budget is exceeded.
# Usage: bench/frontend_bundle_size.sh [profile]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(mktemp -d)
trap 'rm -rf "$dist"' EXIT
(cd "$root/frontend" && MORVALE_PROFILE=${1:-release} MORVALE_DIST="$dist" npx --no-install vite build --logLevel error)
node - "$dist" <<'JS'
const { readdirSync, readFileSync } = require('node:fs');
const { join } = require('node:path');
const { brotliCompressSync, constants } = require('node:zlib');
const dir = join(process.argv[2], 'assets');
const budget = { js: { raw: 780000, brotli: 200000 }, css: { raw: 56300 } };
let over = false;
for (const kind of ['js', 'css']) {
  const files = readdirSync(dir).filter((f) => f.endsWith('.' + kind));
  const raw = files.reduce((n, f) => n + readFileSync(join(dir, f)).length, 0);
  const br = files.reduce(
    (n, f) => n + brotliCompressSync(readFileSync(join(dir, f)), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
    0,
  );
  const b = budget[kind];
  const check = (v, max) => (max === undefined ? '' : v > max ? ` (OVER ${max})` : ` (budget ${max})`);
  if (v_over(raw, b.raw) || v_over(br, b.brotli)) over = true;
  console.log(`${kind === 'js' ? 'script    ' : 'stylesheet'} ${files.length} file(s): raw ${raw} bytes${check(raw, b.raw)}, brotli ${br} bytes${check(br, b.brotli)}`);
}
function v_over(v, max) { return max !== undefined && v > max; }
process.exit(over ? 1 : 0);
JS
