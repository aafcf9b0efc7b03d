#!/usr/bin/env bash
# Start-up of the application against a minimal WebKitGTK 4.1 window, same machine, same run.
#   bench/startup.sh [runs]        (MORVALE_BINARY=... to time a given build)
# Two passes, each interleaving the programs:
#  - driver: WebKitWebDriver starts the program with --automation; navigation start and the
#    first load event come from the page's navigation timing against the exec time. It also
#    notes where the sign-in screen's logo pulses (for ever), once its form has grown in.
#  - screen: no driver; screen_settle execs the program and polls the Xvfb root until it
#    has held still for 4 s. "first pixels": the window is mapped; "first paint": the page
#    has drawn; "visually complete": the screen first shows the frame it settles on, the
#    pulsing logo's box left out, so this is the first frame with the finished sign-in form.
# Goal: load event and first paint within 1.2x of the minimal window.
set -euo pipefail
runs=${1:-10}
source "$(dirname "$0")/common.sh"

node "$root/bench/startup_load.mjs" "$runs" minimal="$minimal" morvale="$app" > "$work/load"
cat "$work/load" >&2

declare -A first paint complete
for label in minimal morvale; do first[$label]=""; paint[$label]=""; complete[$label]=""; done
for r in $(seq "$runs"); do
  for label in minimal morvale; do
    bin=$minimal; [ $label = morvale ] && bin=$app
    box=$(awk -v l=$label '$1=="box" && $2==l {print $3}' "$work/load")
    line=$(watch_once --settle 4000 --timeout 30000 ${box:+--ignore "$box"} -- "$bin")
    echo "screen run $r $label: $line" >&2
    first[$label]+=" $(echo "$line" | field first_ms)"
    paint[$label]+=" $(echo "$line" | field paint_ms)"
    complete[$label]+=" $(echo "$line" | field complete_ms)"
  done
done

printf '\nstart-up, median of %s runs, ms after exec (load average %s; both paint with %s)\n' "$runs" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" "$painting"
printf '%-10s %11s %11s %13s %12s %18s\n' program "nav start" "load event" "first pixels" "first paint" "visually complete"
for label in minimal morvale; do
  nav=$(awk -v l=$label '$1==l {print $2}' "$work/load" | median)
  load=$(awk -v l=$label '$1==l {print $3}' "$work/load" | median)
  printf '%-10s %11s %11s %13s %12s %18s\n' $label "$nav" "$load" "$(echo ${first[$label]} | median)" \
    "$(echo ${paint[$label]} | median)" "$(echo ${complete[$label]} | median)"
  eval "m_load_$label=$load m_paint_$label=$(echo ${paint[$label]} | median) m_vc_$label=$(echo ${complete[$label]} | median)"
done
awk -v a="$m_load_morvale" -v b="$m_load_minimal" -v c="$m_vc_morvale" -v d="$m_vc_minimal" \
  -v e="$m_paint_morvale" -v f="$m_paint_minimal" \
  'BEGIN {printf "%-10s %11s %10.2fx %13s %11.2fx %17.2fx\n", "ratio", "", a/b, "", e/f, c/d}'
echo "goal: load event and first paint <= 1.20x; visually complete includes the sign-in form's 1.5 s wait and 0.65 s entrance"
