#!/usr/bin/env bash
# Builds everything and starts the application against the local fake service with
# demo data. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh local

log=$(mktemp)
node testing/fake-service/demo.mjs > "$log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true; wait $service 2>/dev/null || true; rm -f "$log"' EXIT
# The demo makes its media first; start the window once the service answers.
for _ in $(seq 1 120); do
  grep -q 'demo sign-in' "$log" && break
  kill -0 $service 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.5
done
cat "$log"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/local/src/morvale "$@"
else
  xvfb-run -a -s "-screen 0 1600x1000x24" build/local/src/morvale "$@"
fi
