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
: > "$log"
node testing/fake-service/demo.mjs "$trust" >> "$log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true; wait $service 2>/dev/null || true; rm -rf "$run"' EXIT
# The demo takes the local profile's lock (waiting its turn while another run, a test
# file or another demo holds it), makes its media and prints its sign-in once every host
# listens. Its lines are shown as they come; the window starts only once the service
# answers with the run's certificate in place, and not at all if the demo ends first.
shown=0
show_log() {
  local lines
  lines=$(wc -l < "$log")
  [ "$lines" -gt "$shown" ] && sed -n "$((shown + 1)),${lines}p" "$log"
  shown=$lines
}
until grep -q 'demo sign-in' "$log"; do
  show_log
  if ! kill -0 $service 2>/dev/null; then
    show_log
    echo "run.sh: the local fake service ended before it was ready (see above); the application was not started" >&2
    exit 1
  fi
  sleep 0.5
done
show_log
main=$(awk '$1 == "main" { print $2 }' "$log")
if [ ! -s "$trust" ] || ! node -e 'fetch(process.argv[1], { signal: AbortSignal.timeout(5000) }).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "$main/__fake/ping"; then
  echo "run.sh: the local fake service does not answer at ${main:-its main host} or left no certificate; the application was not started" >&2
  exit 1
fi

export MORVALE_TEST_TLS_TRUST="$trust" SSL_CERT_FILE="$trust"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/local/src/morvale "$@"
else
  xvfb-run -a -s "-screen 0 1600x1000x24" build/local/src/morvale "$@"
fi
