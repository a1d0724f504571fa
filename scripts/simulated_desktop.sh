# Sourced by the scripts that run the whole program against the trade simulator under a
# private X server. After `start_simulated_desktop BUILD_DIR [SIMULATOR OPTIONS...]`:
# $work is a scratch folder, $display the X display, $host the simulator's host:port;
# `pids+=($!)` after starting a process has it killed, with $work removed, on exit.
# VANTREL_SIM_LATENCY_MS=N makes the simulator answer each request N ms after it came,
# as a service far away does.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

start_simulated_desktop() {
  local build=$1
  shift
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  pids+=($!)
  # The simulator's certificate goes to $work/trust.pem, for VANTREL_CA_FILE.
  "$build/tools/tradesim/vantrel-tradesim" --port 0 --cert-out "$work/trust.pem" \
    ${VANTREL_SIM_LATENCY_MS:+--latency-ms "$VANTREL_SIM_LATENCY_MS"} "$@" \
    >"$work/sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/display" ] && grep -q '^listening on ' "$work/sim.out" && break
    sleep 0.1
  done
  host=$(sed -n 's/^listening on //p' "$work/sim.out")
  display=":$(head -n 1 "$work/display")"
}
