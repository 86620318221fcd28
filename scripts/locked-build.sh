#!/usr/bin/env bash
# Configures and builds a preset while holding the lock of its build folder, so that
# two test runs (or a test run and scripts/run.sh) of one checkout never run two
# builds in one folder at once. The second waits for the first and finds the
# outputs current; the tests then run from the shared folder, each run with its
# own scratch state (scripts/test.sh).
#
#   scripts/locked-build.sh PRESET [cmake --build options...]
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail
cd "$(dirname "$0")/.."

preset=$1
shift
mkdir -p build
exec 9>"build/.$preset.lock"
flock 9
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" "$@"
