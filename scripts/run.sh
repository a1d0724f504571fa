#!/usr/bin/env bash
# Installs what is missing, builds Vantrel and starts it. Without VANTREL_TRADE_HOST it
# also starts the bundled trade simulator on loopback and points Vantrel at it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build run
cmake --preset release >/dev/null
cmake --build --preset release

build=build/release
if [ -z "${VANTREL_TRADE_HOST:-}" ]; then
  scratch=$(mktemp -d)
  log=$scratch/tradesim.out
  # The simulator writes the certificate Vantrel is to trust for it.
  "$build/tools/tradesim/vantrel-tradesim" --port 0 --cert-out "$scratch/trust.pem" >"$log" 2>&1 &
  sim=$!
  trap 'kill $sim 2>/dev/null; rm -rf "$scratch"' EXIT
  for _ in $(seq 100); do
    grep -q '^listening on ' "$log" && break
    sleep 0.1
  done
  address=$(sed -n 's/^listening on //p' "$log" | head -n 1)
  [ -n "$address" ] || { echo "run: the trade simulator did not start:" >&2; cat "$log" >&2; exit 1; }
  echo "Trade simulator on $address"
  export VANTREL_TRADE_HOST=$address
  export VANTREL_CA_FILE=$scratch/trust.pem
fi
"$build/src/app/vantrel"
