#!/usr/bin/env bash
# embed_assets_test.sh <embed_assets> <fixture dist>: output is deterministic,
# an unchanged table is not rewritten, and the depfile names every input.
set -euo pipefail
tool=$1
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

cp -r "$fixture" "$work/dist"
"$tool" "$work/dist" "$work/a.cpp" --depfile "$work/a.d"
"$tool" "$work/dist" "$work/b.cpp"
check "same input gives the same source" cmp -s "$work/a.cpp" "$work/b.cpp"

before=$(stat -c '%i %y' "$work/a.cpp")
"$tool" "$work/dist" "$work/a.cpp" --depfile "$work/a.d"
check "unchanged table is not rewritten" test "$before" = "$(stat -c '%i %y' "$work/a.cpp")"

while IFS= read -r -d '' f; do
  check "depfile names ${f#"$work/dist"}" grep -qF "$f" "$work/a.d"
done < <(find "$work/dist" -type f -print0)
check "depfile names the folder" grep -qF "$work/dist/assets" "$work/a.d"

echo changed >> "$work/dist/assets/x.css"
"$tool" "$work/dist" "$work/a.cpp"
check "changed file rewrites the source" bash -c '! cmp -s "$1" "$2"' _ "$work/a.cpp" "$work/b.cpp"

check "missing folder fails" bash -c '! "$1" "$2/none" "$2/c.cpp" 2>/dev/null' _ "$tool" "$work"
check "missing script fails" bash -c '! "$1" "$2/dist" "$2/c.cpp" --script-hash-of "$2/none" 2>/dev/null' _ "$tool" "$work"
check "nothing written on failure" test ! -e "$work/c.cpp"

echo "$failures failed"
exit $((failures > 0))
