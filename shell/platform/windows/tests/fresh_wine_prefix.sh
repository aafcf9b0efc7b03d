# Sourced by the tests that run the shipped morvale.exe: a Wine prefix of the test's own
# in a fresh folder ($work), with no display and one server for the whole test, removed
# with the folder when the test ends. Defines $work; start NAME ARGS..., which runs ARGS
# under Wine in the background with its output in $work/NAME.{out,err} and its exit code
# in $work/NAME.rc once it has ended; and fail TEXT, which ends the test showing what
# every run wrote.
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64
# No menu entries or file associations written into this machine's desktop either.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
wineboot --init >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w
wineserver -p  # one server for the whole test

start() {
  local name=$1; shift
  (set +e; wine "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null; echo $? >"$work/$name.rc") &
}

# On standard error, so that it shows also where the failing step's output is discarded.
fail() {
  {
    echo "FAIL: $*"
    for f in "$work"/*.out "$work"/*.err "$work"/*.record; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done
  } >&2
  exit 1
}
