#!/usr/bin/env bash
# Runs Vantrel under a private X server against the trade simulator for a while, prints its
# CPU use, thread count, resident memory and rows added once a minute, and at the end the
# slope of resident memory per hour and per row (least squares over the samples after the
# first), so that a leak shows as a number.
# Usage: scripts/soak.sh [--no-hits | --market] [MINUTES] [BUILD_DIR]   (defaults: 10, build/release)
# By default every watch's price changes on every fetch, below its limit: each fetch adds
# one row, and the simulator counts them. --no-hits fixes every watch's answers at its
# limit, so no row is ever added and the list's own growth does not count. --market leaves
# the simulated market moving on its own (rows are then not counted).
# SOAK_INTERVAL=SECONDS samples more often than once a minute, for short runs.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=hits
case "${1:-}" in
  --no-hits) mode=no-hits; shift ;;
  --market) mode=market; shift ;;
esac
minutes=${1:-10}
build=${2:-build/release}
interval=${SOAK_INTERVAL:-60}
source scripts/simulated_desktop.sh
start_simulated_desktop "$build"
if [ "$mode" != market ]; then
  watch=0
  for limit in 140 300 21 300 100 300 95; do
    watch=$((watch + 1))
    if [ "$mode" = no-hits ]; then
      listing="{\"price\":$limit}"
      alternate=false
    else
      listing="{\"price\":$((limit - 2))}"
      alternate=true
    fi
    curl -sk -X POST "https://$host/control/scenario" \
      -d "{\"watch\":$watch,\"alternate\":$alternate,\"listings\":[$listing,$listing,$listing]}" \
      >/dev/null
  done
fi
rows_so_far() {
  if [ "$mode" = hits ]; then
    curl -sk "https://$host/control/status" | sed -n 's/.*"scenario_fetches":\([0-9]*\).*/\1/p'
  else
    echo 0
  fi
}

DISPLAY=$display QT_QPA_PLATFORM=xcb VANTREL_TRADE_HOST=$host VANTREL_CA_FILE=$work/trust.pem \
  HOME=$work XDG_RUNTIME_DIR=$work "$build/src/app/vantrel" 2>"$work/vantrel.err" &
program=$!
pids+=($program)

ticks=$(getconf CLK_TCK)
previous=0
samples=$((minutes * 60 / interval))
echo "minute  cpu-seconds  cpu-%-last-sample  threads  rss-MiB     rows"
for sample in $(seq "$samples"); do
  sleep "$interval"
  read -r -a stat <"/proc/$program/stat"
  cpu=$((stat[13] + stat[14]))
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$program/status")
  rss_kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$program/status")
  rows=$(rows_so_far)
  echo "$((sample * interval)) $rss_kib ${rows:-0}" >>"$work/samples"
  awk -v s="$((sample * interval))" -v c="$cpu" -v p="$previous" -v t="$ticks" \
    -v i="$interval" -v n="$threads" -v r="$rss_kib" -v w="${rows:-0}" \
    'BEGIN { printf "%6.1f  %11.1f  %17.1f  %7d  %7.1f  %7d\n",
             s / 60, c / t, (c - p) * 100 / t / i, n, r / 1024, w }'
  previous=$cpu
done
requests=$(curl -sk "https://$host/control/status" | sed -n 's/.*"requests":\([0-9]*\).*/\1/p')
echo "requests answered by the simulator: $requests"
# Least-squares slopes of RSS over time and over rows, leaving out the first sample (the
# program still settling).
awk -v mode="$mode" '
  NR > 1 { n++; t += $1; r += $2; w += $3; tt += $1 * $1; tr += $1 * $2; ww += $3 * $3; wr += $3 * $2 }
  END {
    if (n < 2) { print "rss slope: too few samples (run longer)"; exit }
    dt = n * tt - t * t
    printf "rss slope: %.2f MiB per hour\n", dt ? (n * tr - t * r) / dt * 3600 / 1024 : 0
    dw = n * ww - w * w
    if (mode == "hits" && dw > 0) printf "rss slope: %.3f KiB per row\n", (n * wr - w * r) / dw
    else print "rss slope per row: no rows counted in this mode"
  }' "$work/samples"
