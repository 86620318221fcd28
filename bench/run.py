#!/usr/bin/env python3
"""Benchmarks of the Linux shell against a bare WebKitGTK program (bench/bare_webkit.cpp),
measured side by side in one run, as medians over repeated runs and as ratios.

  python3 bench/run.py                  build the bench preset, run, print the table
  python3 bench/run.py --runs 15 --idle-runs 5
  python3 bench/run.py --only start     the start runs alone, idle and loaded
  python3 bench/run.py --timeline       what each thread runs until the web process and
                                        the warm-up request, shell beside bare (timeline.py)
  python3 bench/run.py --compare-shell OLD   another build of the shell in bare's place

The bench preset is the shell as shipped (Release, polling every 300 s) built against
the loopback origin http://127.0.0.1:47615, where this script serves the splash's
warm-up, the version record and the entry page itself, so that every time it reads
is on one clock. It runs in a network namespace of its own where it can make one
(scripts/isolate.sh), so that port is never a test run's or a developer's stand-in.
Without a display it runs on a virtual one (scripts/xvfb-session.sh).
The table is printed and written to <build dir>/results.md.

The server is bench_server.py, what /proc says of the programs processes.py, the
table report.py.

Figures:
  start       exec of the program until the splash's GET /api/health arrives, in
              every run on the idle machine (every core the bench is given, the
              loaded ones too); and in start runs of their own pinned to
              two cores (--loaded-cores) that stress-ng keeps busy, the load of a
              trader's machine; with each, exec until the first web process appears
  bridge      the entry page makes sequential calls of a bound no-op host function
              (the shell's teskSplashComplete after the hand-off; the bare program's
              raw channel, each message echoed straight back through the channel's
              own reply, as the shell answers), timed in batches (--batch): per-call
              median and p99 of the batches, calls/s; and the CPU time per call of
              the UI process and of the engine's processes (the scheduler's run time
              from just before the first call to the last answer)
  idle        CPU time and context switches of the UI process's threads over a
              window after the hand-off, the entry page still: the scheduler's run
              time per thread (/proc/PID/task/*/sched, where the kernel keeps it)
              and utime + stime (/proc/PID/stat, in 10 ms ticks)
  memory      VmRSS of the UI process after the hand-off; the WebKit child
              processes' resident sets apart
  libraries   the shared libraries mapped into the shell's UI process after the
              hand-off that the bare program's does not map (/proc/PID/maps)
  download    the Windows executable, stripped (from build/windows, when built)
  splash      bytes of the assembled splash page
  recovery    after the hand-off, the page's web process is killed: time from the kill
              to the reloaded entry page's script running (the bare program never
              reloads); and the entry URL's first answers are resets, so the shell
              shows its connection page (the first 0.5 s of answers are resets) and
              retries 2 s after the last failure: time from when that
              retry was due to the entry page's script running, the wait itself left
              out (the bare program never retries); and the entry URL's answers are
              resets until the run's namespace gets a default route, which GIO's
              network monitor reports as the network back: time from adding the route,
              just after the shell's third attempt (its next retry 8 s away), to the
              entry page's script running (the bare program never retries); measured
              only in a network namespace of the run's own, as root
"""
import argparse
import json
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from bench_server import WAIT_SECONDS, Events, make_server
from processes import (TICKS, Program, WebProcessWatch, descendants, family_run_time_ms, mapped_libraries,
                       page_web_process, process_ticks, rss_kib, thread_group, threads)
from report import build_table
import timeline

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SETTLE_SECONDS = 3  # after the entry page's request, before the idle window opens
NEVER_SECONDS = 6   # a recovery that has not come by then is counted as none


def attempts(resets):
    """The times of the program's attempts at the entry URL: a reset that follows the
    last within 0.5 s is the network library's own resend, not an attempt."""
    found, previous = [], None
    for at in resets:
        if previous is None or at - previous > 0.5:
            found.append(at)
        previous = at
    return found


def own_network_namespace():
    return os.geteuid() == 0 and os.environ.get("LARKSPAN_NETWORK_NAMESPACE") == os.readlink("/proc/self/ns/net")


def measure_network_back(name, events, result):
    if events.wait_count("resets", 1, WAIT_SECONDS) is None:
        raise RuntimeError(f"{name}: no entry request")
    # The shell's third attempt comes 2 + 4 s after its first; the bare program makes one.
    deadline = time.monotonic() + 2 + 4 + 2
    while len(attempts(events.resets)) < 3 and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(max(0.0, attempts(events.resets)[-1] + 1 - time.monotonic()))
    with events.cond:
        events.down_for = 0.0
    signalled = time.monotonic()
    subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
    try:
        # Ends before the retry due 8 s after the third attempt could come.
        alive = events.wait_count("alive", 1, NEVER_SECONDS)
    finally:
        subprocess.run(["ip", "route", "del", "default", "dev", "lo"], check=True)
    result["signal_to_script_ms"] = (alive - signalled) * 1000 if alive is not None else float("inf")


def measure_recovery(kind, name, program, events, result):
    if kind == "crash":
        if events.wait_count("alive", 1, WAIT_SECONDS) is None:
            raise RuntimeError(f"{name}: the entry page's script did not run")
        time.sleep(0.5)
        victim = page_web_process(program.process.pid)
        if victim is None:
            raise RuntimeError(f"{name}: no web process to kill")
        killed = time.monotonic()
        os.kill(victim, signal.SIGKILL)
        alive = events.wait_count("alive", 2, NEVER_SECONDS)
        result["crash_to_script_ms"] = (alive - killed) * 1000 if alive is not None else float("inf")
    else:
        if events.wait_count("resets", 1, WAIT_SECONDS) is None:
            raise RuntimeError(f"{name}: no entry request")
        # The origin is back 0.5 s after the first failure; the shell's first retry is
        # due 2 s after the last one.
        alive = events.wait_count("alive", 1, 2 + NEVER_SECONDS)
        failed = events.resets[-1]
        result["return_to_script_ms"] = (alive - (failed + 2.0)) * 1000 if alive is not None else float("inf")


def cpu_now(pid):
    """Run time (ms) of the program's process, and of each of its descendants by pid."""
    return {"program": (pid, family_run_time_ms([pid])),
            "children": {child: family_run_time_ms([child]) for child in descendants(pid)}}


def cpu_since(before):
    """(the program's, its descendants') run time (ms) since `before`, of the processes
    then running; None where the scheduler keeps no account. A process that has ended
    since counts for nothing."""
    pid, ui_before = before["program"]
    ui_now = family_run_time_ms([pid])
    ui = ui_now - ui_before if ui_now is not None and ui_before is not None else None
    spent = []
    for child, ran in before["children"].items():
        now = family_run_time_ms([child]) if os.path.exists(f"/proc/{child}") else None
        if now is not None and ran is not None and now >= ran:
            spent.append(now - ran)
    return ui, (sum(spent) if spent else None)


def run_once(kind, name, command_for, events, options):
    home = tempfile.mkdtemp(prefix=f"larkspan-bench-{name}-")
    events.reset("recovery" if kind in ("crash", "origin", "network") else kind, options.calls)
    if kind == "network":
        events.down_for = math.inf  # until the route is added
    if kind == "origin":
        # Long enough for the network library's own immediate resend of a request whose
        # kept-alive connection broke, which is no retry of the program's.
        events.down_for = 0.5
    command = command_for(home)
    if kind == "loaded":
        command = ["taskset", "-c", options.loaded_cores] + command
    program = Program(name, command, home, options.program_cores)
    watch = WebProcessWatch(program)
    result = {"program": name, "kind": kind}
    # The CPU time of the program and of the engine's processes as the bridge page is
    # about to call: its calls' cost is what they ran after it.
    calling = {}
    if kind == "bridge":
        events.before_calls = lambda: calling.update(cpu_now(program.process.pid))
    try:
        health = events.wait("health")
        if health is None:
            raise RuntimeError(f"{name}: no warm-up request within {WAIT_SECONDS} s")
        spawned = watch.wait()
        prefix = "loaded_" if kind == "loaded" else ""
        result[prefix + "start_ms"] = (health - program.started) * 1000
        if spawned is not None:
            result[prefix + "web_process_ms"] = (spawned - program.started) * 1000
        if kind in ("start", "loaded"):
            return result
        if kind in ("crash", "origin"):
            measure_recovery(kind, name, program, events, result)
            return result
        if kind == "network":
            measure_network_back(name, events, result)
            return result
        if events.wait("entry") is None:
            raise RuntimeError(f"{name}: no hand-off to the entry page within {WAIT_SECONDS} s")
        if kind == "bridge":
            report = events.wait("result", WAIT_SECONDS + options.calls / 500)
            if report is None or "batchesMs" not in report:
                raise RuntimeError(f"{name}: the bridge page reported {report}")
            if calling:
                ui_cpu, engine_cpu = cpu_since(calling)
                if ui_cpu is not None:
                    result["bridge_ui_cpu_us"] = ui_cpu * 1000 / report["calls"]
                if engine_cpu is not None:
                    result["bridge_engine_cpu_us"] = engine_cpu * 1000 / report["calls"]
            # A call takes a few clock steps at most; a batch of them is timed, and its
            # time shared out, so that a figure is not one step of the page's clock.
            per_call = sorted(batch / report["batch"] for batch in report["batchesMs"])
            result["bridge_median_us"] = statistics.median(per_call) * 1000
            result["bridge_p99_us"] = per_call[min(len(per_call) - 1, int(len(per_call) * 0.99))] * 1000
            result["bridge_calls_per_s"] = report["calls"] / (report["totalMs"] / 1000)
            result["bridge_isolated"] = report["isolated"]
        elif kind == "idle":
            time.sleep(SETTLE_SECONDS)
            pid = program.process.pid
            result["rss_kib"] = rss_kib(pid)
            result["libraries"] = mapped_libraries(pid)
            children = descendants(pid)
            result["children_rss_kib"] = sum(rss_kib(child) for child in children)
            before, ticks_before = threads(pid), process_ticks(pid)
            children_before = family_run_time_ms(children)
            time.sleep(options.idle_seconds)
            after, ticks_after = threads(pid), process_ticks(pid)
            children_after = family_run_time_ms(children)
            result["idle_ticks_ms"] = (ticks_after - ticks_before) * 1000 / TICKS
            result["idle_switches"] = sum(a[2] - before.get(tid, (None, 0, 0, 0))[2] for tid, a in after.items())
            per_thread = {}
            run_time = 0.0
            for tid, (thread_name, ticks, switches, ran) in after.items():
                _, _, switches0, ran0 = before.get(tid, (thread_name, 0, 0, 0.0))
                spent = (ran - (ran0 or 0.0)) if ran is not None else 0.0
                run_time += spent
                group = thread_group(thread_name)
                cpu, woke = per_thread.get(group, (0.0, 0))
                per_thread[group] = (cpu + spent, woke + switches - switches0)
            if all(a[3] is not None for a in after.values()):
                result["idle_cpu_ms"] = run_time
            result["idle_threads"] = per_thread
            result["thread_count"] = len(after)
            if children_before is not None and children_after is not None:
                result["children_idle_cpu_ms"] = children_after - children_before
            result["rss_after_idle_kib"] = rss_kib(pid)
    finally:
        program.stop()
        shutil.rmtree(home, ignore_errors=True)
    return result


# --- Static figures ------------------------------------------------------------------

def windows_download_size(exe):
    strip = shutil.which("x86_64-w64-mingw32-strip")
    if not os.path.exists(exe) or not strip:
        return None, exe
    with tempfile.TemporaryDirectory() as scratch:
        stripped = os.path.join(scratch, "Larkspan.exe")
        subprocess.run([strip, "-o", stripped, exe], check=True)
        return os.path.getsize(stripped), exe


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--no-build", action="store_true", help="use the programs already in --build-dir")
    parser.add_argument("--runs", type=int, default=9, help="bridge runs per program (each measures the start too)")
    parser.add_argument("--start-runs", type=int, default=15, help="start runs per program on the idle machine")
    parser.add_argument("--loaded-runs", type=int, default=15,
                        help="start runs per program on two cores with a competing load (stress-ng); 0: none")
    parser.add_argument("--loaded-cores", default="0,1", help="the two cores of the loaded runs (taskset's list)")
    parser.add_argument("--idle-runs", type=int, default=3, help="idle and memory runs per program")
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--batch", type=int, default=100, help="bridge calls timed together, sequentially awaited")
    parser.add_argument("--only", choices=("start", "bridge", "idle", "recovery", "network"),
                        help="run only these runs (recovery: crash, origin and network back)")
    parser.add_argument("--recovery-runs", type=int, default=5, help="crash, origin and network-back runs per program")
    parser.add_argument("--timeline", action="store_true",
                        help="instead of the figures, the start's timeline of both programs' threads (bench/timeline.py)")
    parser.add_argument("--timeline-runs", type=int, default=5, help="timeline runs per program on the idle machine")
    parser.add_argument("--timeline-top", type=int, default=15, help="rows of the timeline's per-function tables")
    parser.add_argument("--compare-shell", metavar="PATH",
                        help="run this build of the shell in the bare program's place: a change's before and after "
                             "(a copy of a build whose page's channel is its extension takes that along: "
                             "DIR/bin/larkspan with DIR/lib/larkspan/larkspan-page.so)")
    parser.add_argument("--windows-exe", default=os.path.join(ROOT, "build", "windows", "src", "main", "entry", "Larkspan.exe"),
                        help="the Windows executable to weigh (the windows preset's)")
    options = parser.parse_args()

    # A loopback of the run's own, then a display with a window manager, and a session
    # bus of the run's own: without a bus, the first program to start would launch one
    # for the display (GTK's accessibility bridge asks for it) and pay for that alone.
    if not os.environ.get("LARKSPAN_BENCH_ISOLATED"):
        os.environ["LARKSPAN_BENCH_ISOLATED"] = "1"
        isolate = os.path.join(ROOT, "scripts", "isolate.sh")
        os.execvp(isolate, [isolate, sys.executable] + sys.argv)
    if not os.environ.get("DISPLAY"):
        session = os.path.join(ROOT, "scripts", "xvfb-session.sh")
        os.execvp(session, [session, sys.executable] + sys.argv)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)

    build = options.build_dir
    if not options.no_build:
        subprocess.run(["cmake", "--preset", "bench", "-B", build], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "larkspan", "bare_webkit"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    shell_path = os.path.join(build, "src", "main", "entry", "larkspan")
    bare_path = os.path.join(build, "bench", "bare_webkit")
    cache = open(os.path.join(build, "CMakeCache.txt")).read()
    origin = next(line.split("=", 1)[1] for line in cache.splitlines() if line.startswith("LARKSPAN_APP_ORIGIN:"))
    if not origin.startswith("http://127.0.0.1:"):
        sys.exit(f"bench: the shell in {build} is built for {origin}; the benchmarks need a loopback origin")
    poll = next(line.split("=", 1)[1] for line in cache.splitlines()
                if line.startswith("LARKSPAN_TEST_POLL_PERIOD_SECONDS:"))

    if options.only in (None, "start") and options.loaded_runs and not shutil.which("stress-ng"):
        sys.exit("bench: the loaded start runs need stress-ng (apt-get install stress-ng), or --loaded-runs 0")
    # The bench's own threads (its server, the web-process watch) keep off the cores the
    # loaded runs are pinned to, where the machine has others; the programs of the other
    # runs have every core the bench was given, as on an idle machine.
    options.program_cores = os.sched_getaffinity(0)
    loaded = {int(core) for core in options.loaded_cores.split(",")}
    elsewhere = options.program_cores - loaded
    if elsewhere:
        os.sched_setaffinity(0, elsewhere)

    events = Events()
    events.batch = options.batch
    server = make_server(int(origin.rsplit(":", 1)[1]), events)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    commands = {
        "shell": lambda home: [shell_path],
        "bare": lambda home: [bare_path, origin, f"{home}/data/bare-webkit"],
    }
    if options.compare_shell:
        commands["bare"] = lambda home: [os.path.abspath(options.compare_shell)]
    results = {"shell": [], "bare": []}

    def alternate(kind, count):
        # Side by side: the two programs take turns, the first of each pair alternating.
        for index in range(count):
            order = ("shell", "bare") if index % 2 == 0 else ("bare", "shell")
            for name in order:
                print(f"bench: {kind} run {index + 1}/{count}: {name}", file=sys.stderr, flush=True)
                results[name].append(run_once(kind, name, commands[name], events, options))

    if options.timeline:
        print(timeline.run(options, commands, events, os.path.join(build, "results.md")))
        server.shutdown()
        return

    # One run of each first, not counted: it fills the file cache and starts the
    # session's accessibility bus, which later runs find running.
    for name in ("shell", "bare"):
        print(f"bench: warm-up run: {name}", file=sys.stderr, flush=True)
        run_once("warm-up", name, commands[name], events, options)
    if options.only in (None, "start"):
        alternate("start", options.start_runs)
        if options.loaded_runs:
            # Two cores, each kept busy by a competing job, as a trader's machine with a
            # browser and a spreadsheet beside the program.
            load = subprocess.Popen(["stress-ng", "--cpu", "2", "--taskset", options.loaded_cores, "--quiet"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                time.sleep(1)
                alternate("loaded", options.loaded_runs)
            finally:
                load.send_signal(signal.SIGTERM)
                load.wait(10)
    if options.only in (None, "bridge"):
        alternate("bridge", options.runs)
    if options.only in (None, "idle"):
        alternate("idle", options.idle_runs)
    if options.only in (None, "recovery"):
        alternate("crash", options.recovery_runs)
        alternate("origin", options.recovery_runs)
    if options.only in (None, "recovery", "network") and own_network_namespace():
        alternate("network", options.recovery_runs)
    server.shutdown()

    splash_bytes = os.path.getsize(os.path.join(build, "src", "web", "splash.html"))
    table = build_table(results["shell"], results["bare"], options, splash_bytes, windows_download_size(options.windows_exe),
                        own_network_namespace())
    table += f"\nShell: {shell_path} (polling period setting {poll}; 0 is the shipped 300 s). Bare: {options.compare_shell or bare_path}.\n"
    with open(os.path.join(build, "results.md"), "w", encoding="utf-8") as f:
        f.write(table)
    with open(os.path.join(build, "results.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, indent=1)
    print(table)
    print(f"bench: written to {os.path.join(build, 'results.md')}", file=sys.stderr)


if __name__ == "__main__":
    main()
