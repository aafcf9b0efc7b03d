# Shared by startup.sh and memory.sh: the helpers, the application binary and a
# private Xvfb. Source it; it sets $root, $work, $app, $minimal, $settle and DISPLAY.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d /tmp/morvale-bench.XXXXXX)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The application: a given binary, or a release-profile build in our own folder.
app=${MORVALE_BINARY:-}
if [ -z "$app" ]; then
  build=${MORVALE_BENCH_BUILD:-/tmp/build-bench-release}
  [ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DMORVALE_PROFILE=release -DMORVALE_TESTS=OFF >/dev/null
  ninja -C "$build" morvale >/dev/null
  app=$build/src/morvale
fi

gcc -O2 -o "$work/minimal_window" "$root/bench/minimal_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
gcc -O2 -o "$work/screen_settle" "$root/bench/screen_settle.c" -lX11 -lXext
minimal=$work/minimal_window
settle=$work/screen_settle

# Both programs paint the same way. Without a GPU render node, or with GL forced to
# software, the application paints with Skia's CPU rasteriser (the shell's choice, in
# shell/platform/linux/painting.cpp); the reference gets the same, or the ratios would
# compare two rasterisers rather than two programs. A value the caller set stays.
software_gl=${LIBGL_ALWAYS_SOFTWARE:-}
if ! compgen -G '/dev/dri/renderD*' >/dev/null || [[ ${software_gl,,} =~ ^(1|true|y|yes)$ ]]; then
  export WEBKIT_SKIA_ENABLE_CPU_RENDERING=${WEBKIT_SKIA_ENABLE_CPU_RENDERING-1}
fi
case ${WEBKIT_SKIA_ENABLE_CPU_RENDERING-} in
  ''|0) painting="WebKit's default (GPU)" ;;
  *) painting="Skia's CPU rasteriser" ;;
esac

# A private X server, so nothing else draws on the screen being watched.
exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$work/display")
exec 9>&-

# Runs the program under screen_settle with a fresh data and runtime folder.
# Extra screen_settle options go before the program.
watch_once() {
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -m 700 "$home/run"
  XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache HOME=$home \
    "$settle" "$@"
  rm -rf "$home"
  sleep 1
}

median() { tr ' ,' '\n\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
field() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"; }
