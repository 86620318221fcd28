#!/usr/bin/env bash
# Starts the shell on the current display, saves the splash about 1 s into its
# animation and the web application after the hand-off, then closes the window as a
# user would. The stand-in web application must be listening on its port.
# usage: scripts/screenshots.sh SHELL_BINARY OUTPUT_FOLDER
set -euo pipefail
bin=$1
out=$2
port=47615
mkdir -p "$out"

requests() { python3 -c "import json,sys,urllib.request as u; print(sum(r['path']==sys.argv[1] for r in json.load(u.urlopen('http://127.0.0.1:$port/__control/log', timeout=2))))" "$1"; }
health_before=$(requests /api/health)

"$bin" &
shell=$!
# The splash's script sends its warm-up request as it starts: the animation's clock.
for _ in $(seq 100); do
  [ "$(requests /api/health)" -gt "$health_before" ] && break
  sleep 0.05
done
sleep 1
import -window root "$out/splash.png"
sleep 4  # past the splash's 2.2 s and the 4 s fallback, with time for the page to paint
import -window root "$out/web-application.png"
wmctrl -c Larkspan || kill "$shell"
status=0
wait "$shell" || status=$?
echo "screenshots: $out/splash.png $out/web-application.png (shell exit status $status)"
