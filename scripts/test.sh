#!/usr/bin/env bash
# Runs every test: the core's unit tests (plain, ASan+UBSan, TSan), the Linux shell
# end to end under Xvfb, and the Windows program under Wine.
# Short fuzzing runs of every decoder of outside input follow, and the release last:
# built twice and compared, signed, and the Linux package installed and started.
# usage: scripts/test.sh [lint|linux|wayland|sanitizers|windows|fuzz|release ...]   (default: all of them
# but wayland, which linux runs too: the shell in a headless Wayland session)
#
# Runs never collide, from one checkout or several: the tests that start servers or
# shells run in a network namespace of their own (scripts/isolate.sh), every server a
# test starts listens on a port chosen for it, the run has a virtual display of its
# own, and what a run writes (Wine prefixes, screenshots, logs) lives in a folder of
# the run's own under build/test-runs/, kept only when something failed. Builds of
# one folder take turns (scripts/locked-build.sh).
#   LARKSPAN_TEST_JOBS=N          build and test with N jobs (default: every core)
#   LARKSPAN_TEST_NAMESPACE=off   stay in the machine's network (ports per run only)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

suites=("$@")
[ "${#suites[@]}" -gt 0 ] || suites=(lint linux sanitizers windows fuzz release)
jobs=${LARKSPAN_TEST_JOBS:-$(nproc)}
export LARKSPAN_TEST_JOBS=$jobs

mkdir -p build/test-runs
run_dir=$(mktemp -d "$PWD/build/test-runs/run.XXXXXX")
export LARKSPAN_TEST_RUN_DIR=$run_dir
# Wine keeps a server per prefix for a few seconds after its last program; the run's
# ones end before their prefixes go, however the run ends. The rest of the folder
# stays only when it holds something (a failed run's logs and screenshots).
finish() {
  local prefix
  for prefix in "$run_dir"/wine/*/; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=$prefix timeout 60 wineserver -k 2>/dev/null || true
  done
  rm -rf "$run_dir/wine"
  rmdir "$run_dir" 2>/dev/null || true
}
trap finish EXIT
# The run's tests get a virtual display of their own: on a shared desktop one run's
# keystrokes would reach another run's window.
unset DISPLAY WAYLAND_DISPLAY

build() {  # preset
  scripts/locked-build.sh "$1" -j "$jobs"
}

# Every suite runs, so one failure does not hide another; the status says whether all passed.
failed=()
for suite in "${suites[@]}"; do
  case "$suite" in
    lint)
      # Formatting and clang-tidy; a formatting difference names the command that fixes it.
      bash scripts/lint.sh -j "$jobs" || failed+=(lint)
      ;;
    linux)
      # The end-to-end tests need a display: the run's own virtual one.
      { build linux && scripts/isolate.sh scripts/xvfb-session.sh ctest --preset linux -j "$jobs"; } || failed+=(linux)
      ;;
    wayland)
      # The Linux shell in a headless Wayland session of its own, alone (linux runs it too).
      { build linux && scripts/isolate.sh ctest --preset linux -L wayland --output-on-failure; } || failed+=(wayland)
      ;;
    sanitizers)
      for preset in linux-asan linux-tsan; do
        { build "$preset" && ctest --preset "$preset" -j "$jobs"; } || failed+=("$preset")
      done
      ;;
    windows)
      { build windows && scripts/isolate.sh scripts/xvfb-session.sh ctest --preset windows; } || failed+=(windows)
      ;;
    fuzz)
      bash scripts/fuzz.sh || failed+=(fuzz)
      ;;
    release)
      # scripts/release.sh twice, in two folders, compared byte for byte; the executable
      # and the installer signed and checked; the Linux package unpacked, validated and
      # started on the run's display; the installer read back and run by Wine's msiexec.
      (cd tests/release && ../../scripts/isolate.sh ../../scripts/xvfb-session.sh python3 -B -m unittest -v test_release test_installer) ||
        failed+=(release)
      ;;
    *)
      echo "unknown suite: $suite" >&2
      exit 2
      ;;
  esac
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]} (this run's logs and screenshots: $run_dir)" >&2
  exit 1
fi
rm -rf "$run_dir"
echo "test.sh: every suite passed: ${suites[*]}"
