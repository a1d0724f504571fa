#!/usr/bin/env bash
# Runs Vantrel under a private X server against the trade simulator for a while and
# prints its CPU use, thread count and resident memory once a minute.
# Usage: scripts/soak.sh [--no-hits] [MINUTES] [BUILD_DIR]   (defaults: 10, build/release)
# --no-hits fixes every watch's answers at its limit, so no row is ever added and the
# list's own growth does not count in the memory figures.
set -euo pipefail
cd "$(dirname "$0")/.."
no_hits=false
if [ "${1:-}" = "--no-hits" ]; then
  no_hits=true
  shift
fi
minutes=${1:-10}
build=${2:-build/release}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
"$build/tools/tradesim/vantrel-tradesim" --port 0 >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && grep -q '^listening on ' "$work/sim.out" && break
  sleep 0.1
done
host=$(sed -n 's/^listening on //p' "$work/sim.out")
if $no_hits; then
  watch=0
  for limit in 140 300 21 300 100 300 95; do
    watch=$((watch + 1))
    listing="{\"price\":$limit}"
    curl -sk -X POST "https://$host/control/scenario" \
      -d "{\"watch\":$watch,\"listings\":[$listing,$listing,$listing]}" >/dev/null
  done
fi
DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb VANTREL_TRADE_HOST=$host \
  HOME=$work XDG_RUNTIME_DIR=$work "$build/src/app/vantrel" 2>"$work/vantrel.err" &
program=$!
pids+=($program)

ticks=$(getconf CLK_TCK)
previous=0
echo "minute  cpu-seconds  cpu-%-last-minute  threads  rss-MiB"
for minute in $(seq "$minutes"); do
  sleep 60
  read -r -a stat <"/proc/$program/stat"
  cpu=$(( stat[13] + stat[14] ))
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$program/status")
  rss=$(awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$program/status")
  awk -v m="$minute" -v c="$cpu" -v p="$previous" -v t="$ticks" -v n="$threads" -v r="$rss" \
    'BEGIN { printf "%6d  %11.1f  %17.1f  %7d  %7s\n", m, c / t, (c - p) * 100 / t / 60, n, r }'
  previous=$cpu
done
requests=$(curl -sk "https://$host/control/status" | sed -n 's/.*"requests":\([0-9]*\).*/\1/p')
echo "requests answered by the simulator: $requests"
