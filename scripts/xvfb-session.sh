#!/usr/bin/env bash
# Runs a command on an X display with a window manager, for the page-facing tests
# and for screenshots on a machine without a screen.
#
#   scripts/xvfb-session.sh CMD...
#
# If DISPLAY is set and answers, the command runs there (an openbox is started for
# the time of the command when no window manager is running). Otherwise a virtual
# display (Xvfb, 1920 x 1080, or LARKSPAN_XVFB_SCREEN=WIDTHxHEIGHT) and openbox are
# started on a free display number, the command runs inside them, and both are
# stopped when it ends. LARKSPAN_XVFB_WM=twm starts twm in place of openbox on the
# virtual display (on a display of its own only): a window manager that frames windows
# but never keeps them on the screen, and knows nothing of the desktop's window hints
# (no graceful close through wmctrl). The exit status is the command's.
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 CMD..." >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/xvfb-session.XXXXXX")"
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  [ -z "$wm_pid" ] || wait "$wm_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to 10 s for a condition; the loop is bounded so a broken X server
# cannot hang a test run.
wait_for() {
  local i
  for i in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

screen="${LARKSPAN_XVFB_SCREEN:-1920x1080}"
if ! [[ "$screen" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
  echo "xvfb-session: LARKSPAN_XVFB_SCREEN is WIDTHxHEIGHT, not '$screen'" >&2
  exit 2
fi

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  # -displayfd lets the server pick a free display number itself, so parallel
  # sessions never race for one.
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  if ! wait_for test -s "$work/display"; then
    echo "xvfb-session: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  wait_for xdpyinfo || { echo "xvfb-session: display $DISPLAY does not answer" >&2; exit 1; }
fi

window_manager="${LARKSPAN_XVFB_WM:-openbox}"
if [ -n "$xvfb_pid" ] && [ "$window_manager" = twm ]; then
  # Xvfb has the core font "fixed" built in, and no other.
  printf '%s\n' 'UsePPosition "on"' RandomPlacement NoGrabServer 'TitleFont "fixed"' 'ResizeFont "fixed"' \
    'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' >"$work/twmrc"
  twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
  wm_pid=$!
  # twm sets none of the desktop's hints: it runs once it has made its own windows.
  if ! wait_for bash -c 'xwininfo -root -children | grep -q "^ *[1-9][0-9]* child"'; then
    echo "xvfb-session: twm did not start" >&2
    tail -n 20 "$work/twm.log" >&2
    exit 1
  fi
elif [ "$window_manager" != openbox ] && [ "$window_manager" != twm ]; then
  echo "xvfb-session: LARKSPAN_XVFB_WM is openbox or twm, not '$window_manager'" >&2
  exit 2
elif ! wmctrl -m >/dev/null 2>&1; then
  # No key bindings of its own: openbox's defaults take Ctrl+Alt+Left and
  # Shift+Alt+Left, which the shell's shortcuts must receive. Clicks focus the
  # client and pass on to it (a press binding on the whole frame would eat them).
  cat >"$work/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse>
    <context name="Client"><mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind></context>
    <context name="Titlebar"><mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind></context>
  </mouse>
</openbox_config>
EOF
  openbox --sm-disable --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  if ! wait_for wmctrl -m; then
    echo "xvfb-session: openbox did not start" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
fi

set +e
"$@"
status=$?
set -e
exit "$status"
