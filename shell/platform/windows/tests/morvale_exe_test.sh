#!/usr/bin/env bash
# The shipped morvale.exe under Wine in a fresh prefix, where no WebView2 runtime exists:
# it starts, a later launch hands its arguments over to it, and the missing runtime
# ends it with its message and exit code 101; without its loader beside it, or with a
# damaged one, the same.
# usage: morvale_exe_test.sh MORVALE_EXE DIALOG_HELPER_EXE
set -euo pipefail
exe=$(realpath "$1") helper=$(realpath "$2")
source "$(dirname "$0")/fresh_wine_prefix.sh"

box_text() { wine "$helper" morvale "$1" | tr -d '\r'; }

# 1. The first launch starts and, with no runtime, shows why while it keeps its claim.
start first "$exe"
text=$(box_text wait)
grep -q "WebView2" <<<"$text" || fail "the box says: $text"
grep -q "Установите" <<<"$text" || fail "the box is not in Russian: $text"

# 2. A later launch hands its arguments to the running one and ends at once with 0.
set +e
wine "$exe" "mrvl://auth?access=secret" >"$work/second.out" 2>"$work/second.err" </dev/null
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "the later launch ended with $rc"
grep -q '^A new app instance was opened with \[".*morvale.exe", "mrvl://auth?…"\] and the deep link event was already triggered' \
  <(tr -d '\r' <"$work/first.out") || fail "the running instance printed no hand-over line"
grep -q secret "$work/first.out" && fail "the hand-over line shows the link's query"

# 3. Once the box is dismissed, the first launch ends with 101 and the loader's reason.
box_text close >/dev/null
wait
[ "$(cat "$work/first.rc")" -eq 101 ] || fail "the first launch ended with $(cat "$work/first.rc")"
grep -q '^running the application failed: no WebView2 runtime is installed: ' "$work/first.err" ||
  fail "no runtime line on standard error"

# 4. Without WebView2Loader.dll beside it, the executable says so and ends the same way.
mkdir "$work/alone"
cp "$exe" "$work/alone/"
start alone "$work/alone/morvale.exe"
box_text close >/dev/null
wait
[ "$(cat "$work/alone.rc")" -eq 101 ] || fail "without the loader it ended with $(cat "$work/alone.rc")"
grep -q '^running the application failed: WebView2Loader.dll could not be loaded: ' "$work/alone.err" ||
  fail "no loader line on standard error"

# 5. A damaged loader (not a DLL at all) is no crash either.
mkdir "$work/damaged"
cp "$exe" "$work/damaged/"
echo "not a library" >"$work/damaged/WebView2Loader.dll"
start damaged "$work/damaged/morvale.exe"
box_text close >/dev/null
wait
[ "$(cat "$work/damaged.rc")" -eq 101 ] || fail "with a damaged loader it ended with $(cat "$work/damaged.rc")"
grep -q '^running the application failed: WebView2Loader.dll could not be loaded: ' "$work/damaged.err" ||
  fail "no loader line on standard error for a damaged loader"

# 6. A library that loads but is not the loader (it lacks the loader's functions).
mkdir "$work/other"
cp "$exe" "$work/other/"
cp "$WINEPREFIX/drive_c/windows/system32/version.dll" "$work/other/WebView2Loader.dll"
start other "$work/other/morvale.exe"
box_text close >/dev/null
wait
[ "$(cat "$work/other.rc")" -eq 101 ] || fail "with a foreign library as loader it ended with $(cat "$work/other.rc")"
grep -q "^running the application failed: WebView2Loader.dll is damaged: it lacks the loader's functions" \
  "$work/other.err" || fail "no damaged-loader line on standard error"
echo "morvale.exe under Wine: ok"
