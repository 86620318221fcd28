#!/usr/bin/env bash
# Runs a command with a network of its own: a new network namespace whose only
# interface is a loopback of its own, so the servers and shells of one test run can
# neither reach nor be reached by those of another run (or a developer's open
# scripts/run.sh). X11's and D-Bus's abstract sockets are per namespace too; files
# (X lock files, Wine prefixes and their wineserver sockets, temporary folders) are
# not, and the tests keep those apart by themselves.
#
#   scripts/isolate.sh CMD...
#
# It needs root (or CAP_SYS_ADMIN) and ip(8). Where either is missing, or with
# LARKSPAN_TEST_NAMESPACE=off, the command runs in the machine's own network; the
# tests then rely on ports chosen per run alone. The exit status is the command's.
# LARKSPAN_NETWORK_NAMESPACE names the namespace made here (as /proc/self/ns/net
# reads), and is unset where none was made: a test that changes routes checks that
# it runs in the namespace made for it.
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 CMD..." >&2
  exit 2
fi

if [ "${LARKSPAN_TEST_NAMESPACE:-on}" != off ] && unshare --net ip link set lo up 2>/dev/null; then
  exec unshare --net -- bash -c 'ip link set lo up &&
    LARKSPAN_NETWORK_NAMESPACE=$(readlink /proc/self/ns/net) && export LARKSPAN_NETWORK_NAMESPACE && exec "$@"' isolate "$@"
fi
unset LARKSPAN_NETWORK_NAMESPACE
echo "isolate: no network namespace; the tests use ports chosen per run in the shared network" >&2
exec "$@"
