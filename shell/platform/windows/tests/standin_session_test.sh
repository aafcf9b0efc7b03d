#!/usr/bin/env bash
# The shipped morvale.exe under Wine against the stand-in WebView2 runtime
# (standin_runtime/), which the real WebView2Loader.dll beside the executable loads
# through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER. Each named session is one run of the
# executable; the stand-in writes what it saw to a record, one fact a line, and the
# session's table below lists the facts that must be there.
#   smoke    the executable starts on the stand-in, is served its page, and its window
#            closes with exit code 0
#   full     the whole session of a current runtime, then the same profile again with
#            a runtime that has no shared buffers ("old")
#   blocked  a user data folder that cannot be made
#   silent   a runtime that never answers (the one-minute limit)
#   refused  a runtime that cannot add one of the page's document scripts
#   release  a release build: no developer tools, no browser keys
# usage: standin_session_test.sh MORVALE_EXE DIALOG_HELPER_EXE STANDIN_FOLDER SESSION...
set -euo pipefail
exe=$(realpath "$1") helper=$(realpath "$2") standin=$(realpath "$3")
shift 3
source "$(dirname "$0")/fresh_wine_prefix.sh"

windows_path() { echo "Z:${1//\//\\}"; }
export WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(windows_path "$standin")

# run NAME MODE: the executable against the stand-in playing MODE, until it ends.
run() {
  MORVALE_STANDIN_SESSION=$2 MORVALE_STANDIN_RECORD=$(windows_path "$work/$1.record") start "$1" "$exe"
}
# Every line of stdin must be a line of NAME's record (exactly); @TARGET@ stands for the
# SDK's target version, which the stand-in carries.
expect_facts() {
  local name=$1 line
  while IFS= read -r line; do
    line=${line//@TARGET@/$target}
    [ -z "$line" ] || grep -qxF -- "$line" "$work/$name.record" || fail "$name: the record lacks: $line"
  done
}
ended_with() {
  wait
  [ "$(cat "$work/$1.rc")" -eq "$2" ] || fail "$1 ended with $(cat "$work/$1.rc"), not $2"
}
# The text of the box the app shows, then the box left or closed; nothing after 90 s.
box_text() { timeout 90 wine "$helper" morvale "$1" | tr -d '\r' || true; }
# run NAME MODE for a start that fails: the box's text in $text, then exit code 101.
run_failing() {
  run "$1" "$2"
  text=$(box_text close)
  ended_with "$1" 101
}

smoke() {
  run smoke full
  ended_with smoke 0
  grep -qx 'asset /index.html 200 text/html [0-9]*' "$work/smoke.record" || fail "no page"
  # The page leaves the window's top resize band free: the view's last bounds are the
  # client area's width and a few pixels less than its height.
  local last
  last=$(grep '^bounds ' "$work/smoke.record" | tail -1)
  [[ $last =~ ^bounds\ 1024x([0-9]+)\  ]] && ((BASH_REMATCH[1] < 650 && BASH_REMATCH[1] >= 640)) ||
    fail "the page covers the top resize band: $last"
  echo "smoke session: ok"
}

full() {
  run full full
  ended_with full 0
  expect_facts full <<'EOF'
environment 1 target="@TARGET@" arguments=--autoplay-policy=no-user-gesture-required
user-data local=1 roaming=0
script 1 added handler=1
script 3 added handler=1
navigate http://app.localhost/index.html scripts-ready=3/3
navigation http://app.localhost/index.html cancelled=0
document scripts=3/3 bridge=1
focus programmatic phase=created
answer version {"ok":"1.0.0"}
navigation https://example.com/elsewhere cancelled=1
foreign-call answered=0
bytes route=shared size=70000 same=1
shared-buffers posted=1 closed=1
second-launch ended=1 exit=0
event deep-link://new-url ["mrvl://anime?id=5"]
dialog alert box title=morvale text=Серия загружена
dialog alert accepted=1 completed=1
dialog confirm box title=morvale text=Удалить загрузку?
dialog confirm accepted=1 completed=1
visible 0 phase=minimised
visible 1 phase=restored
parent-moved phase=moved
focus programmatic phase=back
environment 2 target="@TARGET@" arguments=--autoplay-policy=no-user-gesture-required
answer version-after-crash {"ok":"1.0.0"}
controller closed window=alive phase=closing
EOF
  # Every asset of the page was there, with its type; the script chunks included.
  grep -qx 'asset /index.html 200 text/html [0-9]*' "$work/full.record" || fail "no page"
  grep -q '^asset /assets/[^ ]*\.js 200 text/javascript ' "$work/full.record" || fail "no script chunk"
  grep '^asset ' "$work/full.record" | grep -v ' 200 ' && fail "an asset was not served"
  grep -q '^unimplemented ' "$work/full.record" && fail "the adapter used what the stand-in lacks"
  grep -q '^session ran out of time' "$work/full.record" && fail "the session did not finish"

  # The same profile with a runtime from before shared buffers: bytes come as Base64,
  # and the web view's own files were left alone by the start-up sweep.
  run old old
  ended_with old 0
  expect_facts old <<'EOF'
answer version {"ok":"1.0.0"}
bytes route=base64 size=70000 same=1
profile-marker present=1
controller closed window=alive phase=closing
EOF
  echo "full and old sessions: ok"
}

blocked() {
  # A file where the web view's folder must go: the runtime cannot write its data.
  local data
  data=$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
  mkdir -p "$data"
  [ ! -e "$data/net.morvale.papp" ] || mv "$data/net.morvale.papp" "$work/kept-profile"
  touch "$data/net.morvale.papp"
  run_failing blocked full
  rm -f "$data/net.morvale.papp"
  [ ! -e "$work/kept-profile" ] || mv "$work/kept-profile" "$data/net.morvale.papp"
  grep -q "не удалось записать" <<<"$text" || fail "the box for an unwritable folder says: $text"
  grep -q "WebView2 Runtime с сайта" <<<"$text" && fail "an unwritable folder is called a missing runtime: $text"
  grep -q '^running the application failed: ' "$work/blocked.err" || fail "no line on standard error"
  echo "blocked session: ok"
}

refused() {
  run_failing refused refusing
  grep -q "Не удалось запустить среду выполнения" <<<"$text" || fail "the box for a refused script says: $text"
  grep -q '^navigate ' "$work/refused.record" && fail "the page was asked for without its scripts"
  echo "refused session: ok"
}

silent() {
  run_failing silent silent
  grep -q "не ответила за минуту" <<<"$text" || fail "the box for a silent runtime says: $text"
  echo "silent session: ok"
}

release() {
  run release old
  ended_with release 0
  expect_facts release <<'EOF'
setting AreDevToolsEnabled 0
setting AreDefaultContextMenusEnabled 0
setting AreBrowserAcceleratorKeysEnabled 0
answer version {"ok":"1.0.0"}
EOF
  echo "release session: ok"
}

target=$(wrestool -x --raw -t16 "$standin/EBWebView/x64/EmbeddedBrowserWebView.dll" | tr -d '\000' |
  grep -ao 'ProductVersion[0-9.]*' | sed 's/ProductVersion//')
[ -n "$target" ] || fail "the stand-in carries no version"
for session in "$@"; do "$session"; done
