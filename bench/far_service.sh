#!/usr/bin/env bash
# Every watch on time at any distance: the whole program against the trade simulator
# under a private X server, for 7, 30 and 100 watches with the service answering at once,
# 250 ms and 400 ms after each request. For each case it prints, from one run each:
# how many times each watch was checked in the counted period (fewest, median, most,
# against the ticks in it), the most threads the process had, and its CPU per check.
# Then it runs bench/whole_program.sh, which sets the CPU per cycle beside the kept-alive
# floor and counts the wake-ups while idle.
# Usage: bench/far_service.sh [SECONDS] [BUILD_DIR] [CASES...]
#   (defaults: 20, build/bench, every case; a case is WATCHES:LATENCY_MS, e.g. 100:400)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${2:-build/bench}
shift $(($# < 2 ? $# : 2))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(7:0 7:250 7:400 30:0 30:250 30:400 100:0 100:250 100:400)
source scripts/simulated_desktop.sh
start_simulated_desktop "$build"

control() { curl -sk -X "$1" "https://$host/control/$2" ${3:+-d "$3"} >/dev/null; }

# A watch file of N watches, each searching a type of its own (the simulator makes a
# market for each); every limit at 1, so no offer is a hit.
watch_file() {
  python3 - "$1" <<'EOF'
import json, sys
count = int(sys.argv[1])
watches = []
for n in range(count):
    query = {"query": {"status": {"option": "online"}, "type": "测试物品%d" % (n + 1),
                       "stats": [{"type": "and", "filters": []}]},
             "sort": {"price": "asc"}}
    watches.append({"category": "测试", "suffix": str(n + 1), "below": 1, "query": query})
print(json.dumps({"watches": watches}, ensure_ascii=False))
EOF
}

ticks=$(getconf CLK_TCK)
printf '%-8s %-8s %-28s %-8s %s\n' watches latency "checks each (min/median/max)" threads "CPU per check"
for case in "${cases[@]}"; do
  watches=${case%%:*}
  latency=${case##*:}
  watch_file "$watches" >"$work/watches-$watches.json"
  control POST reset
  control POST latency "{\"latency_ms\": $latency, \"jitter_ms\": 0}"
  DISPLAY=$display QT_QPA_PLATFORM=xcb VANTREL_TRADE_HOST=$host VANTREL_CA_FILE=$work/trust.pem \
    HOME=$work XDG_RUNTIME_DIR=$work XDG_DATA_HOME=$work/data \
    "$build/src/app/vantrel" --watches "$work/watches-$watches.json" 2>"$work/vantrel.err" &
  program=$!
  pids+=($program)
  sleep 4  # the first answers, and the connections made
  control DELETE log
  read -r cpu0 < <(awk '{print $14 + $15}' "/proc/$program/stat")
  most_threads=0
  end=$(($(date +%s%3N) + seconds * 1000))
  while [ "$(date +%s%3N)" -lt "$end" ]; do
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$program/status")
    [ "$threads" -gt "$most_threads" ] && most_threads=$threads
    sleep 0.2
  done
  read -r cpu1 < <(awk '{print $14 + $15}' "/proc/$program/stat")
  curl -sk "https://$host/control/log" >"$work/log.json"
  kill "$program"
  wait "$program" 2>/dev/null || true
  python3 - "$work/log.json" "$watches" "$latency" "$seconds" "$most_threads" \
    "$((cpu1 - cpu0))" "$ticks" <<'EOF'
import json, statistics, sys
log, watches, latency, seconds, threads, cpu, ticks = sys.argv[1:]
entries = json.load(open(log))["entries"]
searches = {}
fetches = 0
for entry in entries:
    if entry["endpoint"] == "search" and entry["status"] == 200:
        body = json.loads(entry["body"])
        searches[body["query"]["type"]] = searches.get(body["query"]["type"], 0) + 1
    elif entry["endpoint"] == "fetch" and entry["status"] == 200:
        fetches += 1
counts = [searches.get("测试物品%d" % (n + 1), 0) for n in range(int(watches))]
per = int(cpu) / int(ticks) * 1000 / fetches if fetches else 0
print("%-8s %-8s %-28s %-8s %.3f ms" % (
    watches, latency + " ms",
    "%d / %g / %d of %s" % (min(counts), statistics.median(counts), max(counts), seconds),
    threads, per))
EOF
done
echo
echo "=== the whole program beside the kept-alive floor (bench/whole_program.sh)"
bench/whole_program.sh 30 "$build"
