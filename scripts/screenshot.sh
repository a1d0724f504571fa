#!/usr/bin/env bash
# Runs the built program on a private Xvfb display and writes a PNG of its window.
#   scripts/screenshot.sh PATH/TO/vantrel [OUT.png] [SECONDS]
# SECONDS (default 2) is how long the program runs before the picture is taken; give it
# longer to catch rows. --screen before the arguments takes the whole 1024x768 screen
# instead of the window; --chart opens watch 1's price chart (Ctrl+H) and takes that. Needs xvfb, xdotool and gstreamer1.0-tools (gst-launch-1.0 with
# ximagesrc from gstreamer1.0-plugins-good and pngenc).
set -euo pipefail

whole_screen=0
chart=0
while [ "${1:-}" = "--screen" ] || [ "${1:-}" = "--chart" ]; do
  [ "$1" = "--screen" ] && whole_screen=1
  [ "$1" = "--chart" ] && chart=1
  shift
done
program=${1:?usage: screenshot.sh [--screen] [--chart] PATH/TO/vantrel [OUT.png] [SECONDS]}
out=${2:-vantrel.png}
settle=${3:-2}
[ -x "$program" ] || { echo "screenshot: $program is not an executable" >&2; exit 1; }

# A display number that no running server holds.
display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "screenshot: no free display between :90 and :140" >&2; exit 1; }

xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.05
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vantrel$' | head -n 1) ||
  { echo "screenshot: the window did not appear" >&2; exit 1; }
sleep "$settle"
kill -0 "$app_pid" 2>/dev/null || { echo "screenshot: the program ended early" >&2; exit 1; }
if [ "$chart" = 1 ]; then
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --window "$window" ctrl+h
  sleep 0.5
  xdotool key Down Return
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^价格走势' | head -n 1) ||
    { echo "screenshot: the chart did not appear" >&2; exit 1; }
  sleep 1
fi

source="ximagesrc display-name=:$display use-damage=false show-pointer=false num-buffers=1"
[ "$whole_screen" = 1 ] || source="$source xid=$window"
# shellcheck disable=SC2086
gst-launch-1.0 -q $source ! videoconvert ! pngenc snapshot=true ! filesink location="$out" \
  >/dev/null
xdotool getwindowgeometry "$window" | sed 's/^ */screenshot: /'
echo "screenshot: wrote $out"
