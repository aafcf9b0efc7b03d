#!/usr/bin/env bash
# Builds everything and starts the application against the local fake service with
# demo data. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh local

# The demo's certificate is trusted by this run of the local build alone (the web view
# through MORVALE_TEST_TLS_TRUST, libcurl through SSL_CERT_FILE), never by the system.
run=$(mktemp -d)
log="$run/service.log"
trust="$run/trust.pem"
node testing/fake-service/demo.mjs "$trust" > "$log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true; wait $service 2>/dev/null || true; rm -rf "$run"' EXIT
# The demo makes its media first (and waits while another run holds the local
# profile's ports); start the window once the service answers.
for _ in $(seq 1 600); do
  grep -q 'demo sign-in' "$log" && break
  kill -0 $service 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.5
done
cat "$log"

export MORVALE_TEST_TLS_TRUST="$trust" SSL_CERT_FILE="$trust"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/local/src/morvale "$@"
else
  xvfb-run -a -s "-screen 0 1600x1000x24" build/local/src/morvale "$@"
fi
