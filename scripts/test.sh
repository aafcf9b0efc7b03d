#!/usr/bin/env bash
# Builds everything and runs every test suite: native units (CTest), the front end's type
# check, lint (import direction, cycles, hooks) and units (Vitest), the whole application
# under Xvfb driven by WebKitWebDriver, and the Windows backend cross-built with mingw-w64
# and run under Wine; then builds the shipped profile and starts its binary once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh local

echo "== native tests"
ctest --test-dir build/local --output-on-failure -j"$(nproc)"

echo "== front-end tests"
(cd frontend && npx --no-install tsc --noEmit -p . && npx --no-install eslint . && npx --no-install vitest run --passWithNoTests)

echo "== fake service tests"
node --test testing/fake-service/

echo "== front end in Chromium"
node --test --test-concurrency=1 testing/browser/

echo "== whole-application tests"
(cd testing && MORVALE_BINARY="$PWD/../build/local/src/morvale" \
  xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 e2e/)

echo "== Windows backend under Wine"
bash scripts/test-windows.sh

echo "== release build"
# A throw-away key pair, as a maker's own would be given; its secret half is dropped.
keys="$(mktemp -d)"
minisign -G -W -p "$keys/update.pub" -s "$keys/update.key" >/dev/null
MORVALE_UPDATE_PUBKEY="$(base64 -w0 "$keys/update.pub")" bash scripts/build.sh release
rm -rf "$keys"
(cd testing && MORVALE_BINARY="$PWD/../build/release/src/morvale" \
  xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 release/)
