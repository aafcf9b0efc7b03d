#!/usr/bin/env bash
# Installs the npm packages of the given folders (default: frontend testing) exactly as
# locked, where they are missing or older than the lock file. Safe to run again.
# usage: scripts/npm-packages.sh [folder...]
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=(frontend testing)
for dir in "${dirs[@]}"; do
  [ -f "$dir/package-lock.json" ] || continue
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    command -v npm >/dev/null 2>&1 || { echo "npm is missing: run bash scripts/install-deps.sh" >&2; exit 1; }
    echo "Installing the npm packages of $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
