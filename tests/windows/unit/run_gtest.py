"""Runs one GoogleTest program of the cross build under Wine, in the shared prefix.

    python3 run_gtest.py PROGRAM [--exclude PATTERN ...]

Prints the program's own output and exits with its status, so that ctest reports
GoogleTest's verdict. The excluded tests are left out with a negative --gtest_filter.
Python 3 standard library only.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import wine_harness  # noqa: E402  (tests/windows/wine_harness.py)

# A whole suite runs in well under a minute under Wine; a hung one is ended here.
RUN_TIMEOUT = 300


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--exclude", action="append", default=[])
    args = parser.parse_args()

    wine = wine_harness.WinePrefix.from_environment()
    wine.boot()
    command = [args.program]
    if args.exclude:
        command.append("--gtest_filter=-" + ":".join(args.exclude))
    try:
        result = wine.run(command, timeout=RUN_TIMEOUT)
    except Exception:
        wine.kill()
        raise
    sys.stdout.write(result.stdout.decode("utf-8", errors="replace"))
    sys.stdout.write(result.stderr.decode("utf-8", errors="replace"))
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
