#!/usr/bin/env bash
# The Windows installer under Wine in a fresh prefix: a silent per-user install (files,
# the link scheme, the Start-menu entry, the uninstall entry), a link of the scheme
# opened through the shell reaching the running instance, the updater's passive and
# relaunch options over a running instance, and an uninstall that leaves no program,
# entry or scheme behind and keeps the user's data.
# With the stand-in WebView2 runtime's folder, the link reaches the running instance's
# page; without it, the instance waits in its "no runtime" box and only the hand-over
# line shows that the link arrived.
# usage: installer_test.sh INSTALLER_EXE MORVALE_EXE DIALOG_HELPER_EXE [STANDIN_FOLDER]
set -euo pipefail
installer=$(realpath "$1") built=$(realpath "$2") helper=$(realpath "$3")
standin=${4:+$(realpath "$4")}
source "$(dirname "$0")/fresh_wine_prefix.sh"

# Waits (at most 90 s) until the background program <name> has ended with exit code $2.
ended() {
  for _ in $(seq 900); do [ -s "$work/$1.rc" ] && break; sleep 0.1; done
  [ -s "$work/$1.rc" ] || fail "$1 did not end within 90 s"
  [ "$(cat "$work/$1.rc")" -eq "$2" ] || fail "$1 ended with $(cat "$work/$1.rc")"
}
# Waits (at most 90 s) for the dialog titled $1, leaves it ("wait") or closes it ("close").
dialog() { timeout 90 wine "$helper" "$1" "$2" | tr -d '\r' || fail "no window \"$1\" within 90 s"; }
box_text() { dialog morvale "$1"; }
# Whether a Wine process of this prefix runs a program whose command line matches $1.
runs() {
  local pid
  for pid in $(pgrep -f -- "$1"); do
    readlink "/proc/$pid/exe" 2>/dev/null | grep -q wine || continue
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
# Waits (at most 90 s) until the command $1 succeeds; $2 says what did not happen.
until_true() { for _ in $(seq 900); do eval "$1" && return 0; sleep 0.1; done; fail "$2"; }
folder() { winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')"; }
# The data of value $2 (the default value without it) of key $1.
value() {
  if [ $# -gt 1 ]; then wine reg query "$1" /v "$2"; else wine reg query "$1" /ve; fi 2>/dev/null |
    tr -d '\r' | sed -n 's/.*    REG_[A-Z_]*    //p'
}

local_data=$(folder LOCALAPPDATA) roaming=$(folder APPDATA)
programs="$local_data/Programs/morvale"
win_exe="$(wine cmd /c echo "%LOCALAPPDATA%" | tr -d '\r')\\Programs\\morvale\\morvale.exe"
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/morvale.lnk"
scheme='HKCU\Software\Classes\mrvl'
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\net.morvale.papp'

# 1. A silent install puts the program, its loader and the uninstaller in the user's
#    programs folder, registers the scheme for the user and adds the Start-menu entry.
timeout 90 wine "$installer" /S || fail "the silent install ended with $?"
for f in morvale.exe WebView2Loader.dll uninstall.exe; do [ -f "$programs/$f" ] || fail "no $programs/$f"; done
cmp -s "$built" "$programs/morvale.exe" || fail "the installed morvale.exe is not the one built"
[ -f "$shortcut" ] || fail "no Start-menu entry"
tr -d '\000' <"$shortcut" | grep -qaF 'Programs\morvale\morvale.exe' || fail "the Start-menu entry names another program"
[ "$(value "$scheme\\shell\\open\\command")" = "\"$win_exe\" \"%1\"" ] ||
  fail "the scheme's command is: $(value "$scheme\\shell\\open\\command")"
wine reg query "$scheme" /v "URL Protocol" >/dev/null 2>&1 || fail "the scheme is not marked as a URL protocol"
[ "$(value "$scheme\\DefaultIcon")" = "\"$win_exe\",0" ] || fail "the scheme's icon is: $(value "$scheme\\DefaultIcon")"
[ "$(value "$uninstall" DisplayVersion)" = "1.0.0" ] || fail "no uninstall entry of version 1.0.0"
[ "$(value "$uninstall" UninstallString)" = "\"${win_exe%\\morvale.exe}\\uninstall.exe\"" ] ||
  fail "the uninstall entry runs: $(value "$uninstall" UninstallString)"
echo "silent install: ok"

# 2. A link of the scheme opened through the shell starts the installed program, which
#    hands it to the running instance. Windows reads the user's classes through
#    HKEY_CLASSES_ROOT; Wine 8 does not merge them in, so the user's entry is copied
#    there as Windows would show it.
wine reg export "$scheme" 'C:\scheme.reg' /y >/dev/null 2>&1
iconv -f utf-16 -t utf-8 "$WINEPREFIX/drive_c/scheme.reg" |
  sed 's/^\[HKEY_CURRENT_USER\\Software\\Classes\\/[HKEY_LOCAL_MACHINE\\Software\\Classes\\/' >"$WINEPREFIX/drive_c/merged.reg"
wine reg import 'C:\merged.reg' >/dev/null 2>&1 || fail "the scheme's entry could not be copied"
mkdir -p "$roaming/net.morvale.papp/cache" "$local_data/net.morvale.papp"
echo '{"kept": true}' >"$roaming/net.morvale.papp/cache/userinfo.json"
echo kept >"$local_data/net.morvale.papp/kept.txt"
windows_path() { echo "Z:${1//\//\\}"; }
if [ -n "$standin" ]; then
  # The page listens for links and waits for one.
  WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(windows_path "$standin") MORVALE_STANDIN_SESSION=link \
    MORVALE_STANDIN_RECORD=$(windows_path "$work/first.record") start first "$programs/morvale.exe"
  until_true 'grep -qx "listening for a link" "$work/first.record" 2>/dev/null' "the running instance's page never listened"
else
  start first "$programs/morvale.exe"
  box_text wait >/dev/null  # the running instance: without a runtime it waits in its box
fi
timeout 90 wine start 'mrvl://anime?id=5' >/dev/null 2>&1 || fail "the shell could not open the link"
until_true 'grep -q "A new app instance" "$work/first.out"' "the running instance heard of no second launch"
listed=$(printf '%s' "$win_exe" | sed 's/\\/\\\\/g')  # backslashes doubled, as the line lists them
grep -qF "A new app instance was opened with [\"$listed\", \"mrvl://anime?…\"]" <(tr -d '\r' <"$work/first.out") ||
  fail "the running instance heard no link from the installed program"
if [ -n "$standin" ]; then
  ended first 0
  grep -qxF 'event deep-link://new-url ["mrvl://anime?id=5"]' "$work/first.record" || fail "the page received no link"
else
  box_text close >/dev/null
  ended first 101
fi
echo "link through the shell: ok"

# 3. The updater's options over a running instance: /P shows progress and asks
#    nothing, the program is replaced once the instance has ended, and /R starts the
#    installed program again.
start held "$programs/morvale.exe"
box_text wait >/dev/null  # without a runtime the instance waits in its box
start update "$installer" /P /R
dialog "Установка morvale " wait >/dev/null  # its progress shows while it waits for the instance
[ -s "$work/update.rc" ] && fail "the passive install ended while the instance still ran"
box_text close >/dev/null
ended held 101
ended update 0
box_text close >/dev/null  # the relaunched program, in its box
echo "passive install and relaunch: ok"

# 4. The uninstaller removes program, entry and scheme, and keeps the user's data.
until_true '! runs "morvale\\.exe"' "the relaunched program did not end"
timeout 90 wine "$programs/uninstall.exe" /S || fail "the uninstall ended with $?"
# The uninstaller goes on from a copy of itself (~nsu*.tmp\Un.exe) in the temporary folder.
until_true '! runs "nsu.*Un\\.exe"' "the uninstaller did not end"
[ -e "$programs" ] && fail "left behind: $(ls -A "$programs")"
[ -e "$shortcut" ] && fail "the Start-menu entry is left behind"
wine reg query "$scheme" >/dev/null 2>&1 && fail "the scheme is left registered"
wine reg query "$uninstall" >/dev/null 2>&1 && fail "the uninstall entry is left behind"
[ -f "$roaming/net.morvale.papp/cache/userinfo.json" ] || fail "the user's data went with the program"
[ -f "$local_data/net.morvale.papp/kept.txt" ] || fail "the web view's data went with the program"
echo "uninstall: ok"

# 5. A scheme that another program has taken since is not removed with this one.
timeout 90 wine "$installer" /S || fail "the second install ended with $?"
wine reg add "$scheme\\shell\\open\\command" /ve /d '"C:\other.exe" "%1"' /f >/dev/null 2>&1
timeout 90 wine "$programs/uninstall.exe" /S || fail "the second uninstall ended with $?"
until_true '! runs "nsu.*Un\\.exe"' "the second uninstaller did not end"
[ "$(value "$scheme\\shell\\open\\command")" = '"C:\other.exe" "%1"' ] || fail "another program's scheme was removed"
echo "installer under Wine: ok"
