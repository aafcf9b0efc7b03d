#!/usr/bin/env bash
# Size of the stripped executable with its embedded front end (release profile).
#   bench/size.sh [build_dir]     (default /tmp/build-bench-release, configured if missing)
# Goal: under 5 MB stripped. Lists what takes the space: sections, the embedded
# assets and the largest symbols, so a miss can be acted on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-/tmp/build-bench-release}
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DMORVALE_PROFILE=release -DMORVALE_TESTS=OFF >/dev/null
ninja -C "$build" morvale >/dev/null
bin=$build/src/morvale
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin" "$work/morvale"
strip "$work/morvale"
stripped=$(stat -c %s "$work/morvale")
mb() { awk -v b="$1" 'BEGIN {printf "%.2f MB", b/1e6}'; }

printf '%-34s %12s\n' item size
printf '%-34s %12s\n' "executable as built" "$(mb "$(stat -c %s "$bin")")"
printf '%-34s %12s   (goal < 5 MB: %s)\n' "stripped" "$(mb "$stripped")" \
  "$([ "$stripped" -lt 5000000 ] && echo met || echo MISSED)"
assets=$(nm -t d -C -S "$bin" | awk '$NF ~ /kAsset[0-9]+$/ {s += $2} END {print s+0}')
printf '%-34s %12s   (%s files, %s uncompressed)\n' "embedded assets (compressed)" "$(mb "$assets")" \
  "$(nm -C "$bin" | grep -c 'kAsset[0-9]*$' || true)" \
  "$(mb "$(du -sb "$build/frontend/dist" 2>/dev/null | cut -f1 || echo 0)")"
echo
echo "sections of the stripped executable (size -A), largest first:"
size -A "$work/morvale" | awk 'NR > 2 && $2 > 0 && $1 != "Total" {printf "  %-24s %10d\n", $1, $2}' | sort -k2 -n -r | awk 'NR <= 8'
echo
echo "largest symbols (nm --size-sort):"
nm -t d -C -S --size-sort -r "$bin" | awk 'NR > 12 {next} {n = $4; for (i = 5; i <= NF; i++) n = n " " $i;
  printf "  %8d  %s\n", $2, substr(n, 1, 90)}'
echo
echo "shared libraries it needs (not counted above):"
readelf -d "$bin" | awk -F'[][]' '/NEEDED/ {printf "%s ", $2} END {print ""}' | fold -s -w 96 | sed 's/^/  /'
