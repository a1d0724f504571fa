#!/usr/bin/env bash
# The whole program against a simulator that announces its budgets in rate-limit headers
# and restricts any client over them, with another client on the same address spending
# part of the search budget, as a player's browser would. Prints what the service
# refused, the searches and fetches sent, the share of the search budget used (of what
# the other client leaves) and the searches of each watch.
# Usage: bench/announced_budget.sh [SECONDS] [BUILD_DIR]   (defaults: 90, build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-90}
build=${2:-build/bench}
search_rule=5:10:60,15:60:300   # 5 in any 10 s and 15 in any 60 s
fetch_rule=3:12:60
other_ms=20000                  # the other client: one search and one fetch every 20 s
source scripts/simulated_desktop.sh

start_simulated_desktop "$build" --announce-search "$search_rule" \
  --announce-fetch "$fetch_rule" --other-client-ms "$other_ms"

DISPLAY=$display QT_QPA_PLATFORM=xcb VANTREL_TRADE_HOST=$host VANTREL_CA_FILE=$work/trust.pem HOME=$work XDG_RUNTIME_DIR=$work \
  "$build/src/app/vantrel" 2>"$work/vantrel.err" &
pids+=($!)
sleep "$seconds"
curl -sk "https://$host/control/log" >"$work/log.json"
curl -sk "https://$host/control/status" >"$work/status.json"

python3 - "$work/log.json" "$work/status.json" "$seconds" "$other_ms" "$work/vantrel.err" <<'EOF'
import json, sys
log = json.load(open(sys.argv[1]))["entries"]
status = json.load(open(sys.argv[2]))
seconds, other_ms = float(sys.argv[3]), float(sys.argv[4])
searches = [e for e in log if e["endpoint"] == "search"]
fetches = [e for e in log if e["endpoint"] == "fetch"]
refused = sum(1 for e in log if e["status"] == 429)
# The binding rule over the run: 5 per 10 s allows 0.5/s, 15 per 60 s allows 0.25/s.
allowed = seconds * 15 / 60 - seconds * 1000 / other_ms
per_watch = {}
for e in searches:
    per_watch[e["watch"]] = per_watch.get(e["watch"], 0) + 1
print(f"seconds                     {seconds:.0f}")
print(f"refused (429)               {refused}")
print(f"requests over budget        {status['announced']['over_budget']}")
print(f"searches / fetches          {len(searches)} / {len(fetches)}")
print(f"search budget used          {100 * len(searches) / allowed:.0f} % of {allowed:.1f} left by the other client")
print(f"searches of watches 1..7    {[per_watch.get(w, 0) for w in range(1, 8)]}")
print("standard error:")
sys.stdout.write(open(sys.argv[5]).read())
EOF
