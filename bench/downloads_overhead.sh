#!/bin/sh
# Wall time of a 30 x 2 MiB episode download through the download manager, beyond its
# 3 s pauses between pieces (goal: under 10 %). PIECES=n overrides the piece count.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp)
node "$here/downloads_fake.mjs" >"$out" &
fake=$!
trap 'kill $fake 2>/dev/null; rm -f "$out"' EXIT
while [ ! -s "$out" ]; do sleep 0.1; done
MEDIA_URL=$(head -n1 "$out")
export MEDIA_URL
cd "$here/../frontend"
npx vitest run --config "$here/downloads_overhead.vitest.config.ts" --reporter=verbose 2>&1 | grep -E 'pieces=|✓|×|Error|FAIL'
