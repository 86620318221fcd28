#!/usr/bin/env bash
# Runs a command in a Wayland session of its own: a headless weston (no screen, no
# input devices) drawing with its CPU renderer, so that a picture can be taken of what
# it shows.
#
#   scripts/weston-session.sh CMD...
#
# The output is 1280 x 800, or LARKSPAN_WESTON_SCREEN=WIDTHxHEIGHT. weston runs with
# --debug, which lets a client take a screenshot (weston-screenshooter) and read the
# compositor's scene graph (weston-debug scene-graph): each window's title, app id and
# place. The command gets WAYLAND_DISPLAY (the socket's full path) and
# LARKSPAN_WESTON_LOG; X11's DISPLAY is taken from it, so that GTK finds Wayland only.
# weston ends with the command; the exit status is the command's.
# --help or -h: this comment, and nothing done.
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,${/^#/!q;s/^# \{0,1\}//;p}' "$0"
  exit 0
fi
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 CMD..." >&2
  exit 2
fi

screen="${LARKSPAN_WESTON_SCREEN:-1280x800}"
if ! [[ "$screen" =~ ^([1-9][0-9]*)x([1-9][0-9]*)$ ]]; then
  echo "weston-session: LARKSPAN_WESTON_SCREEN is WIDTHxHEIGHT, not '$screen'" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/weston-session.XXXXXX")"
chmod 700 "$work"
weston_pid=""
cleanup() {
  [ -z "$weston_pid" ] || kill "$weston_pid" 2>/dev/null || true
  [ -z "$weston_pid" ] || wait "$weston_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export XDG_RUNTIME_DIR="$work"
XDG_RUNTIME_DIR="$work" weston --backend=headless-backend.so --use-pixman \
  --width="${BASH_REMATCH[1]}" --height="${BASH_REMATCH[2]}" --socket=wayland-0 --idle-time=0 --no-config --debug \
  --log="$work/weston.log" >"$work/weston.out" 2>&1 &
weston_pid=$!

# Up to 10 s for the socket; the loop is bounded so a broken compositor cannot hang a run.
for _ in $(seq 100); do
  [ -S "$work/wayland-0" ] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! [ -S "$work/wayland-0" ]; then
  echo "weston-session: weston did not start" >&2
  cat "$work/weston.out" "$work/weston.log" >&2 2>/dev/null || true
  exit 1
fi

export WAYLAND_DISPLAY="$work/wayland-0" LARKSPAN_WESTON_LOG="$work/weston.log"
unset DISPLAY
set +e
"$@"
status=$?
set -e
exit "$status"
