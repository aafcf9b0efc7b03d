#!/usr/bin/env bash
# Memory of the application against a minimal WebKitGTK 4.1 window once the page has loaded.
#   bench/memory.sh [runs]        (MORVALE_BINARY=... to measure a given build)
# MORVALE_BINARY_B=... measures a second build in the same runs, interleaved with the
# first, and prints its ratios too (old and new side by side). MEMORY_SMAPS_DIR=DIR keeps
# every process's /proc/<pid>/smaps at the sample, as DIR/<run>-<label>-<comm>-<pid>.
# Each program is started under screen_settle; once its screen has held still for 4 s,
# PSS and RSS are summed from /proc/<pid>/smaps_rollup over the process and all its
# descendants (WebKitWebProcess, WebKitNetworkProcess, the sandbox's bwrap and any
# proxies). PSS splits shared pages between the processes, so the sum is the tree's own.
# The sign-in screen's logo pulses for ever: its box, asked of the page once through the
# driver as startup.sh does, is left out of the stillness, so the sample comes once the
# form has grown in rather than at screen_settle's time-out.
# PSS moves with whatever else runs: a library page that another program on the machine
# also maps counts less. "own" counts each physical page of the tree once (tree_pages.c,
# from pagemap), so it is the tree's PSS as if it ran alone, whatever else runs.
# Goal: the application's PSS within 1.2x of the minimal window.
set -euo pipefail
if [ "${1:-}" = --sample ]; then
  # Run by screen_settle with $PID: one line "pss_kb=... rss_kb=... procs=... names=...".
  tree() { echo "$1"; for c in $(ps -o pid= --ppid "$1"); do tree "$c"; done; }
  pss=0 rss=0 n=0 names=""
  procs=$(tree "$PID")
  for p in $procs; do
    f=/proc/$p/smaps_rollup
    [ -r "$f" ] || continue
    read -r a b < <(awk '/^Pss:/ {p=$2} /^Rss:/ {r=$2} END {print p+0, r+0}' "$f")
    pss=$((pss + a)) rss=$((rss + b)) n=$((n + 1))
    names+="$(cat /proc/$p/comm):$((a / 1024))M,"
    [ -n "${MEMORY_SMAPS_DIR:-}" ] && cat /proc/$p/smaps >"$MEMORY_SMAPS_DIR/$SMAPS_TAG-$(cat /proc/$p/comm)-$p" 2>/dev/null
  done
  own=$("$TREE_PAGES" $procs | sed -n 's/own_kb=//p')
  echo "pss_kb=$pss rss_kb=$rss own_kb=${own:-0} procs=$n names=${names%,}"
  exit 0
fi
runs=${1:-5}
source "$(dirname "$0")/common.sh"
self=$root/bench/memory.sh
gcc -O2 -o "$work/tree_pages" "$root/bench/tree_pages.c"
export TREE_PAGES=$work/tree_pages
labels="minimal morvale"
declare -A bin box
bin[minimal]=$minimal bin[morvale]=$app
box[morvale]=$(node "$root/bench/startup_load.mjs" 1 morvale="$app" | awk '$1=="box" {print $3}')
if [ -n "${MORVALE_BINARY_B:-}" ]; then
  labels+=" morvale_b" bin[morvale_b]=$MORVALE_BINARY_B
  box[morvale_b]=$(node "$root/bench/startup_load.mjs" 1 morvale_b="$MORVALE_BINARY_B" | awk '$1=="box" {print $3}')
fi
[ -n "${MEMORY_SMAPS_DIR:-}" ] && mkdir -p "$MEMORY_SMAPS_DIR"

declare -A pss rss own
for r in $(seq "$runs"); do
  for label in $labels; do
    ignore=${box[$label]:-}
    out=$(SMAPS_TAG=$r-$label watch_once --settle 4000 --timeout 30000 ${ignore:+--ignore "$ignore"} \
      --after "$self --sample" -- "${bin[$label]}")
    echo "run $r $label: $(echo "$out" | tr '\n' ' ')" >&2
    pss[$label]+=" $(echo "$out" | field pss_kb)"
    rss[$label]+=" $(echo "$out" | field rss_kb)"
    own[$label]+=" $(echo "$out" | field own_kb)"
  done
done

printf '\nmemory once loaded, median of %s runs, MiB summed over the process tree (both paint with %s)\n' "$runs" "$painting"
printf '%-10s %10s %10s %10s\n' program PSS RSS own
for label in $labels; do
  printf '%-10s %10.1f %10.1f %10.1f\n' $label "$(echo ${pss[$label]} | median | awk '{print $1/1024}')" \
    "$(echo ${rss[$label]} | median | awk '{print $1/1024}')" "$(echo ${own[$label]} | median | awk '{print $1/1024}')"
done
b=$(echo ${pss[minimal]} | median) d=$(echo ${rss[minimal]} | median) f=$(echo ${own[minimal]} | median)
for label in ${labels#minimal }; do
  a=$(echo ${pss[$label]} | median) c=$(echo ${rss[$label]} | median) e=$(echo ${own[$label]} | median)
  name=ratio
  [ $label = morvale_b ] && name=ratio_b
  awk -v n="$name" -v a="$a" -v b="$b" -v c="$c" -v d="$d" -v e="$e" -v f="$f" \
    'BEGIN {printf "%-10s %9.3fx %9.3fx %9.3fx   (goal: PSS <= 1.20x)\n", n, a/b, c/d, e/f}'
done
printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
