#!/usr/bin/env bash
# Embeds a dist folder (default: the front end's build output, else the test
# fixture) and times lookups over it. Usage: bench/asset_lookup.sh [dist_dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=${1:-$root/frontend/dist}
[ -d "$dist" ] || dist=$root/shell/assets/testdata/full
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-g++}
flags=(-std=c++23 -O2 -I"$root/shell")

"$cxx" "${flags[@]}" -o "$work/embed_assets" "$root/tools/embed_assets/embed_assets.cpp" \
  "$root/shell/assets/perfect_hash.cpp" $(pkg-config --cflags --libs libbrotlienc libsodium)
"$work/embed_assets" "$dist" "$work/table.cpp"
"$cxx" "${flags[@]}" -o "$work/bench" "$root/bench/asset_lookup_bench.cpp" "$work/table.cpp" \
  "$root/shell/assets/asset_table.cpp" "$root/shell/assets/asset_server.cpp" "$root/shell/assets/perfect_hash.cpp" \
  $(pkg-config --cflags --libs libbrotlidec)
echo "dist: $dist"
"$work/bench"
