#!/usr/bin/env bash
# The sound server that the tests playing the alert share during one run of the suite
# (the CTest fixture "sound-server"): a PulseAudio of its own with one null sink, "vnull",
# whose monitor the tests record.
#   sound_server.sh start DIR   starts it with HOME and XDG_RUNTIME_DIR in DIR; its
#                               socket is DIR/run/pulse/native
#   sound_server.sh stop DIR    ends it
# A test finds DIR in VANTREL_TEST_SOUND_SERVER (tests/support/child_process.h).
set -euo pipefail
action=${1:?usage: sound_server.sh start|stop DIR}
dir=${2:?usage: sound_server.sh start|stop DIR}

stop() {
  local pid
  pid=$(cat "$dir/run/pulse/pid" 2>/dev/null || true)
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  rm -rf "$dir/run"
}

case "$action" in
  start)
    for tool in pulseaudio parec; do
      command -v "$tool" >/dev/null || {
        echo "sound-server: $tool is not installed (packages pulseaudio, pulseaudio-utils)" >&2
        exit 1
      }
    done
    stop  # one left over from a run that was broken off
    mkdir -p "$dir/home" "$dir/run"
    chmod 700 "$dir/run"
    # norewinds=1 and the clients' short latency keep the whole tone in a recording.
    HOME=$dir/home XDG_RUNTIME_DIR=$dir/run pulseaudio -D -n --exit-idle-time=-1 \
      --load="module-native-protocol-unix auth-anonymous=1" \
      --load="module-null-sink sink_name=vnull norewinds=1" \
      </dev/null >"$dir/pulseaudio.log" 2>&1 ||
      { echo "sound-server: pulseaudio did not start: $(cat "$dir/pulseaudio.log")" >&2; exit 1; }
    for _ in $(seq 200); do
      [ -S "$dir/run/pulse/native" ] && break
      sleep 0.05
    done
    [ -S "$dir/run/pulse/native" ] ||
      { echo "sound-server: no socket after 10 s: $(cat "$dir/pulseaudio.log")" >&2; exit 1; }
    echo "sound-server: unix:$dir/run/pulse/native"
    ;;
  stop) stop ;;
  *) echo "usage: sound_server.sh start|stop DIR" >&2; exit 2 ;;
esac
