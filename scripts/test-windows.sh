#!/usr/bin/env bash
# Cross-builds the Windows backend with mingw-w64 (build/windows) and runs its tests
# under Wine with no display. The Wine prefix lives in the build folder and is kept
# between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
bash scripts/webview2-sdk.sh

toolchain=()
[ -f "$build/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
cmake -S . -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE="${MORVALE_BUILD_TYPE:-Release}" >/dev/null
cmake --build "$build"

export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
# A crash ends the program instead of starting the debugger; no Mono or Gecko prompts.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/.morvale-ready" ]; then
  wineboot --init >/dev/null 2>&1 || true
  # Windows can be created, and messages sent to them, without any display.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.morvale-ready"
fi

# One server for the whole run: without it Wine's helper processes, started by the
# first test, keep CTest's output pipe open after the test ends.
wineserver -p
trap 'wineserver -k || true' EXIT
# Started apart from CTest so that the helpers it leaves behind are not CTest's children.
(setsid wine cmd /c exit >/dev/null 2>&1 </dev/null &)
sleep 1
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

ctest --test-dir "$build" --output-on-failure --timeout 120 -j4
