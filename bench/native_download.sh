#!/usr/bin/env bash
# download_file_from_url against the curl command line, same loopback server, same run.
# Usage: bench/native_download.sh [build_dir] [MiB] [rounds]
# Reports throughput and peak memory (/usr/bin/time -v) of each client process.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-/tmp/build-bench-commands}
mib=${2:-200}
rounds=${3:-3}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DMORVALE_FRONTEND=OFF -DMORVALE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" bench_native_download bench_native_write_json >/dev/null
bin=$build/src/lib/commands
work=$(mktemp -d)
exec 3> >("$bin/bench_native_download" serve "$mib" > "$work/port")
trap 'exec 3>&-; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/body"

peak() { awk -F': ' '/Maximum resident set size/ {printf "%.1f MiB", $2/1024}' "$1"; }
for r in $(seq "$rounds"); do
  rm -f "$work/curl.bin"
  speed=$(/usr/bin/time -v -o "$work/curl.time" curl -s -o "$work/curl.bin" -w '%{speed_download} %{time_total}' "$url")
  echo "round $r curl:   $(echo "$speed" | awk '{printf "%.0f MiB/s (%.3f s transfer)", $1/1048576, $2}'), process peak RSS $(peak "$work/curl.time")"
  rm -rf "$work/data"
  /usr/bin/time -v -o "$work/native.time" "$bin/bench_native_download" fetch "$url" "$work/data" | sed "s/^/round $r /"
  echo "round $r native process peak RSS $(peak "$work/native.time")"
done
# The cache lives under $XDG_DATA_HOME; time the write on that file system (TMPDIR picks it).
"$bin/bench_native_write_json" 20
