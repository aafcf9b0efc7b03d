#!/usr/bin/env bash
# Builds everything and starts the application against the local fake service with
# demo data. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh local

node testing/fake-service/main.mjs &
service=$!
trap 'kill $service 2>/dev/null || true' EXIT
sleep 0.5

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/local/src/morvale "$@"
else
  xvfb-run -a -s "-screen 0 1600x1000x24" build/local/src/morvale "$@"
fi
