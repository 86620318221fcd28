#!/usr/bin/env bash
# Starts the shell on the current display, pictures its window over and over through
# the splash, and keeps the first fully composed splash frame (splash.png) and a
# contact sheet of the splash's course (splash-sequence.png), chosen by
# scripts/splash_frames.py; then saves the web application after the hand-off and
# closes the window as a user would. The stand-in web application must be listening
# on its port.
# usage: scripts/screenshots.sh SHELL_BINARY OUTPUT_FOLDER
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail
bin=$1
out=$2
here=$(dirname "$0")
port=47615
mkdir -p "$out"
# Pictures of an earlier run are never left to pass for this run's.
rm -f "$out/splash.png" "$out/splash-sequence.png" "$out/web-application.png"
frames=$(mktemp -d "${TMPDIR:-/tmp}/larkspan-splash.XXXXXX")
trap 'rm -rf "$frames"' EXIT

# The stand-in's clock, then the times of its requests for a path (the entry URL is
# the one request for / that the splash's hand-off makes).
standin_times() {
  python3 -c "
import json, sys, urllib.request as u
get = lambda p: json.load(u.urlopen('http://127.0.0.1:$port' + p, timeout=2))
print(get('/__control/clock')['time'], *[e['time'] for e in get('/__control/log') if e['path'] == sys.argv[1]])" "$1"
}
# The time of the first request for a path after the given moment, if there is one.
first_after() {  # path moment
  standin_times "$1" | tr ' ' '\n' | tail -n +2 | awk -v m="$2" '$1 > m { print; exit }'
}

# The stand-in's clock against this script's: a frame's wall time minus offset is its
# time on the stand-in's clock.
before=$EPOCHREALTIME
read -r clock _ < <(standin_times /api/health)
offset=$(awk -v a="$before" -v b="$EPOCHREALTIME" -v c="$clock" 'BEGIN { printf "%.3f", (a + b) / 2 - c }')

"$bin" &
shell=$!
wid=""
for _ in $(seq 200); do
  # GTK makes small helper windows too: the splash is drawn in the largest visible one.
  wid=$(for w in $(xdotool search --onlyvisible --pid "$shell" --name '^Larkspan$' 2>/dev/null); do
    xwininfo -id "$w" | awk -v w="$w" '/Width:/ { x = $2 } /Height:/ { y = $2 } END { print x * y, w }'
  done | sort -n | tail -n 1 | cut -d' ' -f2)
  [ -n "$wid" ] && break
  sleep 0.05
done
[ -n "$wid" ] || { echo "screenshots: the shell's window did not appear" >&2; kill "$shell"; exit 1; }

# Pictures until told to stop, at most 200 of them; a picture's line in wall-times is
# written once the picture is complete. A busy display can hold a picture back for a
# good part of a second, so its time is the middle of its taking.
capture() {
  local n=0
  while [ ! -e "$frames/stop" ] && [ "$n" -lt 200 ]; do
    local started=$EPOCHREALTIME
    # The lowest PNG compression: the picture takes a fraction of the time.
    import -window "$wid" -quality 10 "$frames/$n.png" || break
    echo "$n.png $started $EPOCHREALTIME" >>"$frames/wall-times"
    n=$((n + 1))
  done
}
capture &
capturer=$!

# The splash's script sends its warm-up request as it starts: the animation's clock.
health=""
handoff=""
deadline=$((SECONDS + 20))
while [ "$SECONDS" -lt "$deadline" ]; do
  [ -n "$health" ] || health=$(first_after /api/health "$clock")
  [ -z "$health" ] || handoff=$(first_after / "$health")
  [ -n "$handoff" ] && break
  sleep 0.2
done
touch "$frames/stop"
wait "$capturer" || true

status=0
if [ -n "$handoff" ]; then
  # Every time from here on counts from the warm-up request.
  zero=$(awk -v o="$offset" -v h="$health" 'BEGIN { printf "%.3f", o + h }')
  awk -v z="$zero" '{ printf "%s %.3f\n", $1, ($2 + $3) / 2 - z }' "$frames/wall-times" >"$frames/times"
  python3 "$here/splash_frames.py" "$frames" "$out" "$(awk -v a="$handoff" -v h="$health" 'BEGIN { printf "%.3f", a - h }')" ||
    status=1
else
  echo "screenshots: no warm-up request and hand-off in 20 s" >&2
  status=1
fi
sleep 2.5  # time for the web application's page to load and paint
import -window root "$out/web-application.png"
wmctrl -c Larkspan || kill "$shell"
shell_status=0
wait "$shell" || shell_status=$?
saved=()
for picture in splash.png splash-sequence.png web-application.png; do
  [ ! -e "$out/$picture" ] || saved+=("$out/$picture")
done
echo "screenshots: ${saved[*]:-none saved} (shell exit status $shell_status)"
exit "$status"
