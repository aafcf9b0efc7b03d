#!/usr/bin/env bash
# Cross-builds the Windows backend and morvale.exe with mingw-w64 (build/windows, local
# profile) and runs its tests under Wine with no display; then builds the release
# profile's morvale.exe (build/windows-release, stripped) and its installer and runs them
# under Wine too.
# The Wine prefix lives in the build folder and is kept between runs.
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

# A second prefix, at 150 % (LogPixels 144, which Wine reads at a process's start), for
# the window tests' scaled run.
prefix_150="$PWD/$build/wineprefix-dpi144"
if [ ! -f "$prefix_150/.morvale-ready" ]; then
  rm -rf "$prefix_150"
  cp -a "$WINEPREFIX" "$prefix_150"
  rm -f "$prefix_150/.morvale-ready"
  WINEPREFIX="$prefix_150" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
  WINEPREFIX="$prefix_150" wineserver -w
  touch "$prefix_150/.morvale-ready"
fi

# One server for each prefix for the whole run: without it Wine's helper processes,
# started by the first test, keep CTest's output pipe open after the test ends.
trap 'wineserver -k || true; WINEPREFIX="$prefix_150" wineserver -k || true' EXIT
for prefix in "$WINEPREFIX" "$prefix_150"; do
  WINEPREFIX="$prefix" wineserver -p
  # Started apart from CTest so that the helpers it leaves behind are not CTest's children.
  (WINEPREFIX="$prefix" setsid wine cmd /c exit >/dev/null 2>&1 </dev/null &)
done
sleep 1
for prefix in "$WINEPREFIX" "$prefix_150"; do
  WINEPREFIX="$prefix" wine cmd /c exit >/dev/null 2>&1 </dev/null || true
done

ctest --test-dir "$build" --output-on-failure --timeout 120 -j4

echo "== morvale.exe, release profile"
release=build/windows-release
mkdir -p "$release"
# The same libsodium, brotli and OpenSSL builds serve both profiles.
[ -e "$release/libraries" ] || ln -s "$PWD/$build/libraries" "$release/libraries"
toolchain=()
[ -f "$release/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
cmake -S . -B "$release" -G Ninja "${toolchain[@]}" -DMORVALE_PROFILE=release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" --target morvale morvale_installer windows_dialog_helper standin_runtime
exe="$release/src/morvale.exe"
[ -f "$release/src/WebView2Loader.dll" ]
x86_64-w64-mingw32-nm "$exe" 2>&1 | grep -q "no symbols" || { echo "the release morvale.exe is not stripped"; exit 1; }
bash shell/platform/windows/tests/resources_test.sh "$exe" icons/icon.ico
bash shell/platform/windows/tests/morvale_exe_test.sh "$exe" "$release/shell/platform/windows/windows_dialog_helper.exe"
installer=$(ls "$release"/src/morvale-*-setup.exe)
bash shell/platform/windows/tests/installer_test.sh "$installer" "$exe" "$release/shell/platform/windows/windows_dialog_helper.exe" \
  "$release/shell/platform/windows/standin_runtime"
x86_64-w64-mingw32-objdump -p "$exe" | grep -E '^SizeOfStackReserve[[:space:]]+0*100000$' >/dev/null ||
  { echo "the release morvale.exe reserves another stack than 1 MiB"; exit 1; }
bash shell/platform/windows/tests/standin_session_test.sh "$exe" "$release/shell/platform/windows/windows_dialog_helper.exe" \
  "$release/shell/platform/windows/standin_runtime" release
echo "3 passed, 0 failed"
