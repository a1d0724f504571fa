#!/usr/bin/env bash
# The whole program against the trade simulator under a private X server, with its
# figures printed side by side from one run: CPU per watch cycle with seven watches and
# no hits beside the floor (two kept-alive HTTPS requests and a plain JSON parse, in a
# program of its own) and their ratio, wake-ups per second while watching and while every
# watch is paused (context switches of all threads), the CPU spent while paused, threads,
# resident memory at the start and end of the watching period, the time from start to the
# window shown, and how long the process takes to end when the window is closed while
# requests hang.
# The floor is measured twice: back to back, and paced as the program paces its cycles
# (seven a second, 20 ms apart at the start of each second). The program's own cycle code
# (its request routines and documents, without window, tick or threads) is measured the
# same two ways, to tell what its code costs beyond the floor from what pacing adds.
# Usage: bench/whole_program.sh [WATCH_SECONDS] [BUILD_DIR]   (defaults: 60, build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/bench}
source scripts/simulated_desktop.sh

now_ms() { date +%s%3N; }
# "USER ALL" CPU ticks of the process: in user space, and in user space and the kernel.
cpu_ticks() { awk '{print $14, $14 + $15}' "/proc/$1/stat"; }
# "TID SWITCHES" for every thread: its voluntary and involuntary context switches.
switches() {
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '/^(voluntary|nonvoluntary)_ctxt_switches:/ {n += $2}
      END {print tid, n}' "$task/status" 2>/dev/null || true
  done
}
# The switches between two snapshots: of each thread alive at the end, what it added
# since the first snapshot (all of them when it started meanwhile).
woken() { awk 'NR == FNR {before[$1] = $2; next} {n += $2 - before[$1]} END {print n}' "$1" "$2"; }
requests() { curl -sk "https://$host/control/status" | sed -n 's/.*"requests":\([0-9]*\).*/\1/p'; }
control() { curl -sk -X "$1" "https://$host/control/$2" ${3:+-d "$3"} >/dev/null; }

start_simulated_desktop "$build"
watch=0
for limit in 140 300 21 300 100 300 95; do  # every price at its watch's limit: no hits
  watch=$((watch + 1))
  listing="{\"price\":$limit}"
  control POST scenario "{\"watch\":$watch,\"listings\":[$listing,$listing,$listing]}"
done

# Start to window shown.
started=$(now_ms)
DISPLAY=$display QT_QPA_PLATFORM=xcb VANTREL_TRADE_HOST=$host VANTREL_CA_FILE=$work/trust.pem HOME=$work XDG_RUNTIME_DIR=$work \
  "$build/src/app/vantrel" 2>"$work/vantrel.err" &
program=$!
pids+=($program)
until DISPLAY=$display xdotool search --onlyvisible --name '^Vantrel$' >"$work/window" 2>/dev/null; do
  sleep 0.005
done
shown=$(($(now_ms) - started))
window=$(head -n 1 "$work/window")

ticks=$(getconf CLK_TCK)
sleep 5  # the first ticks
rss_start=$(awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$program/status")
read -r user0 cpu0 < <(cpu_ticks $program); switches $program >"$work/sw0"; req0=$(requests); t0=$(now_ms)
sleep "$seconds"
read -r user1 cpu1 < <(cpu_ticks $program); switches $program >"$work/sw1"; req1=$(requests); t1=$(now_ms)
watching_switches=$(woken "$work/sw0" "$work/sw1")
threads=$(awk '/^Threads:/ {print $2}' "/proc/$program/status")
rss_end=$(awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$program/status")

# Every watch paused: the service refuses with a long Retry-After.
control POST fault '{"endpoint":"search","kind":"status","status":429,"headers":{"Retry-After":"3600"}}'
sleep 3
control DELETE fault
read -r _ pcpu0 < <(cpu_ticks $program); switches $program >"$work/psw0"; pt0=$(now_ms)
sleep 20
read -r _ pcpu1 < <(cpu_ticks $program); switches $program >"$work/psw1"; pt1=$(now_ms)
paused_switches=$(woken "$work/psw0" "$work/psw1")

# The floor, on the same machine in the same run.
"$build/bench/vantrel-cycle-floor" "$host" 300 >"$work/floor"
floor=$(awk '/^floor_cpu_ms_per_cycle/ {print $2}' "$work/floor")
floor_user=$(awk '/^floor_user_cpu_ms_per_cycle/ {print $2}' "$work/floor")
# The same paced as the program paces its cycles: seven a second, 20 ms apart.
"$build/bench/vantrel-cycle-floor" "$host" 140 20 7 >"$work/paced"
paced=$(awk '/^floor_cpu_ms_per_cycle/ {print $2}' "$work/paced")
# The program's own cycle code alone, measured as the floor is, back to back and paced.
"$build/bench/vantrel-own-cycle" "$host" 300 >"$work/own"
own=$(awk '/^cycle_cpu_ms_per_cycle/ {print $2}' "$work/own")
"$build/bench/vantrel-own-cycle" "$host" 140 20 7 >"$work/own_paced"
own_paced=$(awk '/^cycle_cpu_ms_per_cycle/ {print $2}' "$work/own_paced")

# Closing the window while requests hang (a fresh start, so the watches are not paused).
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
control POST fault '{"endpoint":"search","kind":"hang"}'
DISPLAY=$display QT_QPA_PLATFORM=xcb VANTREL_TRADE_HOST=$host VANTREL_CA_FILE=$work/trust.pem HOME=$work XDG_RUNTIME_DIR=$work \
  "$build/src/app/vantrel" 2>>"$work/vantrel.err" &
program=$!
pids+=($program)
until DISPLAY=$display xdotool search --onlyvisible --name '^Vantrel$' >"$work/window" 2>/dev/null; do
  sleep 0.005
done
window=$(head -n 1 "$work/window")
sleep 4
closing=$(now_ms)
DISPLAY=$display "$build/bench/vantrel-bench-close-window" "$window"
set +e
wait "$program"
close_status=$?
set -e
closed=$(($(now_ms) - closing))

awk -v c0="$cpu0" -v c1="$cpu1" -v r0="$req0" -v r1="$req1" -v t="$ticks" -v floor="$floor" \
  -v u0="$user0" -v u1="$user1" -v floor_user="$floor_user" -v paced="$paced" \
  -v own="$own" -v own_paced="$own_paced" \
  -v sw="$watching_switches" -v t0="$t0" -v t1="$t1" -v psw="$paused_switches" \
  -v pt0="$pt0" -v pt1="$pt1" -v pc0="$pcpu0" -v pc1="$pcpu1" \
  -v threads="$threads" -v rs="$rss_start" -v re="$rss_end" \
  -v shown="$shown" -v closed="$closed" -v status="$close_status" 'BEGIN {
  cycles = (r1 - r0) / 2
  per = cycles > 0 ? (c1 - c0) * 1000 / t / cycles : 0
  printf "cycles measured              %d\n", cycles
  printf "program CPU per cycle        %.3f ms\n", per
  printf "floor CPU per cycle          %.3f ms\n", floor
  printf "ratio                        %.2f\n", (floor > 0 ? per / floor : 0)
  printf "floor paced as the program   %.3f ms (ratio %.2f)\n", paced, (paced > 0 ? per / paced : 0)
  printf "own cycle code alone         %.3f ms back to back (ratio to floor %.2f), " \
    "%.3f ms paced (%.2f)\n", own, (floor > 0 ? own / floor : 0), own_paced, (paced > 0 ? own_paced / paced : 0)
  # The kernel part holds the receive work of the loopback network, which the kernel charges to
  # whichever thread it interrupts: in user space alone the two compare more steadily.
  user = cycles > 0 ? (u1 - u0) * 1000 / t / cycles : 0
  printf "user-space CPU per cycle     %.3f ms (floor %.3f ms, ratio %.2f)\n", user, floor_user,
    (floor_user > 0 ? user / floor_user : 0)
  printf "wake-ups/s while watching    %.1f\n", sw * 1000 / (t1 - t0)
  printf "wake-ups/s while paused      %.1f\n", psw * 1000 / (pt1 - pt0)
  # In clock ticks: below one tick in the paused period it prints 0.00.
  printf "CPU while paused             %.2f %% of a core\n", (pc1 - pc0) * 100000 / t / (pt1 - pt0)
  printf "threads while watching       %d\n", threads
  printf "RSS start / end of watching  %s / %s MiB\n", rs, re
  printf "start to window shown        %d ms\n", shown
  printf "close while requests hang    %d ms, status %d\n", closed, status
}'
