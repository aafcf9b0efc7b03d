#!/usr/bin/env bash
# Configures and builds everything (native side and front end) for one settings profile.
# usage: scripts/build.sh [local|release]   (build folder: build/<profile>)
set -euo pipefail
cd "$(dirname "$0")/.."
profile="${1:-local}"
build="build/$profile"
tests=ON
[ "$profile" = release ] && tests=OFF
# The front end is built with its own npm packages: bring them if a fresh clone lacks them.
[ -d frontend/node_modules ] || bash scripts/npm-packages.sh frontend
cmake -S . -B "$build" -G Ninja -DMORVALE_PROFILE="$profile" -DMORVALE_TESTS=$tests \
  -DCMAKE_BUILD_TYPE="${MORVALE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build"
