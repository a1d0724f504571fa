#!/usr/bin/env bash
# The X server that the tests needing a display share during one run of the suite (the
# CTest fixture "x-server", started before the first of them and ended after the last):
#   x_server.sh start DIR   starts Xvfb on a display it chooses and writes ":N" to
#                           DIR/display once the server takes clients
#   x_server.sh stop DIR    ends it
# A test finds DIR in VANTREL_TEST_X_SERVER (tests/support/child_process.h).
set -euo pipefail
action=${1:?usage: x_server.sh start|stop DIR}
dir=${2:?usage: x_server.sh start|stop DIR}

stop() {
  if [ -f "$dir/pid" ]; then
    kill "$(cat "$dir/pid")" 2>/dev/null || true
    rm -f "$dir/pid"
  fi
  rm -f "$dir/display" "$dir/number"
}

case "$action" in
  start)
    command -v Xvfb >/dev/null ||
      { echo "x-server: Xvfb is not installed (package xvfb)" >&2; exit 1; }
    stop  # one left over from a run that was broken off
    mkdir -p "$dir"
    # Xvfb writes its display number to descriptor 3 when it is ready. It never resets: a
    # server that resets when its last client leaves can turn away the next one. Its own
    # session and no descriptor of ours, so that CTest does not wait for it.
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
      3>"$dir/number" </dev/null >/dev/null 2>"$dir/xvfb.log" &
    echo $! >"$dir/pid"
    for _ in $(seq 400); do
      [ -s "$dir/number" ] && break
      kill -0 "$(cat "$dir/pid")" 2>/dev/null ||
        { echo "x-server: Xvfb ended at start: $(cat "$dir/xvfb.log")" >&2; exit 1; }
      sleep 0.05
    done
    [ -s "$dir/number" ] || { echo "x-server: Xvfb did not start within 20 s" >&2; exit 1; }
    echo ":$(head -n 1 "$dir/number")" >"$dir/display"
    echo "x-server: $(cat "$dir/display")"
    ;;
  stop) stop ;;
  *) echo "usage: x_server.sh start|stop DIR" >&2; exit 2 ;;
esac
