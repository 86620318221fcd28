#!/usr/bin/env bash
# Installs what the shell needs, builds the Linux shell and runs it against the bundled
# stand-in web application. With no display it runs under Xvfb instead and saves
# screenshots of the splash and of the web application in build/screenshots/.
# usage: scripts/run.sh
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# A test run of this checkout may be building the same folder: take turns.
scripts/locked-build.sh linux --target larkspan

bin=build/linux/src/main/entry/larkspan
# The origin the linux preset builds in; test runs never use this port.
port=47615
listening() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2).close()" 2>/dev/null; }
if ! listening; then
  python3 tools/standin/server.py --port "$port" &
  standin=$!
  trap 'kill "$standin" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do listening && break; sleep 0.1; done
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$bin"
else
  echo "no display: running under Xvfb and saving screenshots in build/screenshots/"
  scripts/xvfb-session.sh bash scripts/screenshots.sh "$bin" build/screenshots
fi
