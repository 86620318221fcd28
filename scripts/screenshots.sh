#!/usr/bin/env bash
# Starts the shell on the current display, saves the splash about 1 s in and the web
# application after the hand-off, then closes the window as a user would.
# usage: scripts/screenshots.sh SHELL_BINARY OUTPUT_FOLDER
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
"$bin" &
shell=$!
sleep 1
import -window root "$out/splash.png"
sleep 4.5  # past the splash's 2.2 s and the 4 s fallback, with time for the page to paint
import -window root "$out/web-application.png"
wmctrl -c Larkspan || kill "$shell"
status=0
wait "$shell" || status=$?
echo "screenshots: $out/splash.png $out/web-application.png (shell exit status $status)"
