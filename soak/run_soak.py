#!/usr/bin/env python3
"""The hostile-server soak: starts hostile_cycle_server.py on a loopback port, runs the
soak program against it and checks both sides' accounts of the run.

usage: run_soak.py SOAK_PROGRAM [--bad-answers N] [--time-limit SECONDS]

The program checks the update service (no crash, resident set flat, the decision's
state moved only by the good answers, the good answers acted on); this script checks
that the server really served the planned run: every kind of bad answer, at least N
of them in a row between the baseline and the good answers.
"""
import argparse
import collections
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_cycle_server  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--bad-answers", type=int, default=1000)
    parser.add_argument("--time-limit", type=int, default=1)
    options = parser.parse_args()

    server = hostile_cycle_server.HostileCycleServer(options.bad_answers, options.time_limit)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}"

    bad = len(server.bad_kinds)
    slow = sum(kind in hostile_cycle_server.SLOW_KINDS for kind in server.bad_kinds)
    # Every slow answer costs the time limit; the fast ones a few milliseconds each.
    deadline = 60 + slow * (options.time_limit + 1) + bad // 10
    print(f"soak: planned {bad} bad answers ({slow} slow) against {origin}, deadline {deadline} s", flush=True)
    try:
        run = subprocess.run([options.program, origin, str(options.time_limit), str(deadline)],
                             stdout=subprocess.PIPE, text=True, timeout=deadline + 30)
    except subprocess.TimeoutExpired:
        print("soak: FAULT the soak program did not end")
        return 1
    finally:
        server.shutdown()
    sys.stdout.write(run.stdout)
    if run.returncode < 0:
        print(f"soak: FAULT the soak program died of signal {-run.returncode}")
        return 1

    faults = []
    served = server.served
    if len(served) < bad + 3 or served[0] != "good-baseline" or served[bad + 1:bad + 3] != ["good-new-build", "good-offer"]:
        faults.append("the server did not serve its plan through to the offer")
    counts = collections.Counter(served[1:bad + 1])
    missing = [k for k in hostile_cycle_server.FAST_KINDS + hostile_cycle_server.SLOW_KINDS if counts[k] == 0]
    if missing:
        faults.append("kinds never served: " + ", ".join(missing))
    if server.errors:
        faults.append(f"the server failed {len(server.errors)} times, first: {server.errors[0]}")
    if bad < options.bad_answers:
        faults.append(f"only {bad} bad answers")
    reported = dict(line.split(" ", 2)[1:] for line in run.stdout.splitlines() if line.count(" ") >= 2)
    # The program counts the baseline and the bad answers before the reload.
    if reported.get("exchanges-before-reload") != str(bad + 1):
        faults.append(f"the program saw {reported.get('exchanges-before-reload')} exchanges before the reload, "
                      f"the server served {bad + 1}")
    print("soak: served " + ", ".join(f"{kind} {counts[kind]}" for kind in sorted(counts)))
    for fault in faults:
        print("soak: FAULT " + fault)
    if run.returncode != 0 or faults:
        return 1
    print(f"soak: passed: {bad} consecutive bad answers of {len(counts)} kinds, then both good answers acted on")
    return 0


if __name__ == "__main__":
    sys.exit(main())
