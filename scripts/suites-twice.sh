#!/usr/bin/env bash
# Runs the Chromium and the whole-application suites twice at the same time on this
# machine and reports both runs: they must not collide on ports, folders or trust.
# Not part of CI; run after `bash scripts/build.sh local`.
# usage: scripts/suites-twice.sh [test files under testing/, default: browser/ e2e/]
set -uo pipefail
cd "$(dirname "$0")/.."
binary="$PWD/build/local/src/morvale"
[ -x "$binary" ] || { echo "build first: bash scripts/build.sh local" >&2; exit 2; }
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(browser/ e2e/)
out=$(mktemp -d)

one() {
  (cd testing && MORVALE_BINARY="$binary" xvfb-run -a -s "-screen 0 1600x1000x24" \
    node --test --test-concurrency=1 "${files[@]}") > "$out/$1.log" 2>&1
}

start=$(date +%s)
one first & first=$!
# xvfb-run -a picks its display number racily: let the first one take its own.
sleep 3
one second & second=$!
wait $first; rc_first=$?
wait $second; rc_second=$?

status=0
for run in first second; do
  rc_var="rc_$run"
  echo "== $run run: exit ${!rc_var}, $(grep -E '^# (pass|fail) ' "$out/$run.log" | tr '\n' ' ')"
  grep -E '^not ok' "$out/$run.log" || true
  [ "${!rc_var}" -eq 0 ] || status=1
done
echo "both runs took $(( $(date +%s) - start )) s; logs in $out"
exit $status
