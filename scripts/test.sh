#!/usr/bin/env bash
# Runs every test: the core's unit tests (plain, ASan+UBSan, TSan), the Linux shell
# end to end under Xvfb, and the Windows program under Wine.
# Short fuzzing runs of every decoder of outside input come last.
# usage: scripts/test.sh [lint|linux|sanitizers|windows|fuzz ...]   (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

suites=("$@")
[ "${#suites[@]}" -gt 0 ] || suites=(lint linux sanitizers windows fuzz)
jobs=$(nproc)

build() {  # preset
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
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
      # The end-to-end tests need a display; they get a virtual one when there is none.
      { build linux && scripts/xvfb-session.sh ctest --preset linux -j "$jobs"; } || failed+=(linux)
      ;;
    sanitizers)
      for preset in linux-asan linux-tsan; do
        { build "$preset" && ctest --preset "$preset" -j "$jobs"; } || failed+=("$preset")
      done
      ;;
    windows)
      { build windows && scripts/xvfb-session.sh ctest --preset windows; } || failed+=(windows)
      ;;
    fuzz)
      bash scripts/fuzz.sh || failed+=(fuzz)
      ;;
    *)
      echo "unknown suite: $suite" >&2
      exit 2
      ;;
  esac
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: every suite passed: ${suites[*]}"
