#!/usr/bin/env python3
"""Benchmarks of the Linux shell against a bare WebKitGTK program (bench/bare_webkit.cpp),
measured side by side in one run, as medians over repeated runs and as ratios.

  python3 bench/run.py                  build the bench preset, run, print the table
  python3 bench/run.py --runs 15 --idle-runs 5

The bench preset is the shell as shipped (Release, polling every 300 s) built against
the loopback origin http://127.0.0.1:47615, where this script serves the splash's
warm-up, the version record and the entry page itself, so that every time it reads
is on one clock. It runs in a network namespace of its own where it can make one
(scripts/isolate.sh), so that port is never a test run's or a developer's stand-in.
Without a display it runs on a virtual one (scripts/xvfb-session.sh).
The table is printed and written to <build dir>/results.md.

Figures:
  start       exec of the program until the splash's GET /api/health arrives
  bridge      the entry page makes sequential calls of a bound no-op host function
              (the shell's teskSplashComplete after the hand-off; the bare program's
              raw channel, each message echoed straight back through the channel's
              own reply, as the shell answers); per-call median and p99, calls/s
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
import http.server
import json
import math
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "bench")
TICKS = os.sysconf("SC_CLK_TCK")
SETTLE_SECONDS = 3  # after the entry page's request, before the idle window opens
WAIT_SECONDS = 30   # for any one event of a run
PORT_WAIT_SECONDS = 600
NEVER_SECONDS = 6   # a recovery that has not come by then is counted as none
# The entry page of the recovery runs: its script tells the server it runs.
ALIVE_PAGE = (b"<!doctype html><html><head><meta charset=\"utf-8\"><title>Larkspan</title></head><body>"
              b"<script>fetch(\"/bench/alive\", {method: \"POST\"});</script></body></html>")


class Events:
    """What the server saw, stamped on this process's monotonic clock."""

    def __init__(self):
        self.cond = threading.Condition()
        self.reset("idle", 0)

    def reset(self, mode, calls):
        with self.cond:
            self.mode, self.calls = mode, calls
            self.health = self.entry = self.result = None
            self.alive = []       # each time the recovery page's script ran
            self.resets = []      # each entry request answered with a reset
            self.down_for = 0.0   # seconds after the first reset that the entry URL stays down

    def note(self, name, value):
        with self.cond:
            if getattr(self, name) is None:
                setattr(self, name, value)
            self.cond.notify_all()

    def append(self, name, value):
        with self.cond:
            getattr(self, name).append(value)
            self.cond.notify_all()

    def wait_count(self, name, count, timeout):
        with self.cond:
            self.cond.wait_for(lambda: len(getattr(self, name)) >= count, timeout)
            values = getattr(self, name)
            return values[count - 1] if len(values) >= count else None

    def wait(self, name, timeout=WAIT_SECONDS):
        with self.cond:
            self.cond.wait_for(lambda: getattr(self, name) is not None, timeout)
            return getattr(self, name)


def make_server(port, events):
    idle_page = open(os.path.join(BENCH, "idle.html"), "rb").read()
    bridge_page = open(os.path.join(BENCH, "bridge.html"), "rb").read()
    record = json.dumps({"webBuildId": "w1", "exeVersionCode": 1, "minExeVersionCode": 1,
                         "exeVersionName": "1.0.0", "exeAvailable": False, "exeUrl": "",
                         "forceUpdate": False}).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def answer(self, body, content_type, isolated=False):
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            if isolated:
                self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            now = time.monotonic()
            path = self.path.split("?", 1)[0]
            if path == "/api/health":
                events.note("health", now)
                self.answer(b"ok", "text/plain")
            elif path == "/api/app/version":
                self.answer(record, "application/json")
            elif path == "/":
                if events.mode == "recovery" and events.down_for and (
                        not events.resets or now < events.resets[0] + events.down_for):
                    events.append("resets", now)
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self.close_connection = True
                    return
                events.note("entry", now)
                if events.mode == "recovery":
                    self.answer(ALIVE_PAGE, "text/html")
                elif events.mode == "bridge":
                    self.answer(bridge_page.replace(b"__CALLS__", str(events.calls).encode()), "text/html", True)
                else:
                    self.answer(idle_page, "text/html")
            else:
                self.send_error(404)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if self.path == "/bench/result":
                events.note("result", json.loads(body))
                self.answer(b"", "text/plain")
            elif self.path == "/bench/alive":
                events.append("alive", time.monotonic())
                self.answer(b"", "text/plain")
            else:
                self.send_error(404)

    # The port is the one the shell is built for; outside a namespace of its own a
    # developer's stand-in may hold it: wait a while for that to end.
    deadline = time.monotonic() + PORT_WAIT_SECONDS
    while True:
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            print(f"bench: port {port} is in use, waiting", file=sys.stderr, flush=True)
            time.sleep(5)
    server.daemon_threads = True
    return server


# --- The processes -------------------------------------------------------------------

def stat_fields(path):
    with open(path) as f:
        data = f.read()
    return data[data.rindex(")") + 2:].split()


def read_stat(path):
    """(ppid, utime + stime in ticks) from a /proc stat file."""
    fields = stat_fields(path)
    return int(fields[1]), int(fields[11]) + int(fields[12])


def start_time(pid):
    """When the process started, in ticks since boot: with the id, it names one process."""
    try:
        return int(stat_fields(f"/proc/{pid}/stat")[19])
    except (OSError, ValueError, IndexError):
        return None


def read_status(path):
    values = {}
    with open(path) as f:
        for line in f:
            name, _, value = line.partition(":")
            values[name] = value.strip()
    return values


def descendants(pid):
    """The process ids below pid: WebKit's web and network processes and their helpers."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                ppid, _ = read_stat(f"/proc/{entry}/stat")
            except (OSError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def rss_kib(pid):
    try:
        return int(read_status(f"/proc/{pid}/status").get("VmRSS", "0 kB").split()[0])
    except OSError:
        return 0


def run_time_ms(path):
    """The scheduler's own account of a thread's CPU time, to the microsecond, where the
    kernel keeps it (/proc/.../sched); None elsewhere."""
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("se.sum_exec_runtime"):
                    return float(line.split(":")[1])
    except OSError:
        pass
    return None


def threads(pid):
    """tid -> (name, cpu ticks, context switches, run time ms or None) for each thread of pid."""
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            _, ticks = read_stat(f"/proc/{pid}/task/{tid}/stat")
            status = read_status(f"/proc/{pid}/task/{tid}/status")
        except (OSError, ValueError):
            continue
        switches = int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"])
        found[int(tid)] = (status["Name"], ticks, switches, run_time_ms(f"/proc/{pid}/task/{tid}/sched"))
    return found


def family_run_time_ms(pids):
    """The run time of every thread of these processes, summed; None without the account."""
    total = 0.0
    for pid in pids:
        try:
            for _, _, _, run_time in threads(pid).values():
                if run_time is None:
                    return None
                total += run_time
        except OSError:
            continue
    return total


def thread_group(name):
    """Numbered threads of one pool ("llvmpipe-3") count together ("llvmpipe-*")."""
    stem, dash, number = name.rpartition("-")
    return f"{stem}-*" if dash and number.isdigit() else name


def mapped_libraries(pid):
    """The shared objects mapped into a process, by file name."""
    found = set()
    try:
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                fields = line.split(None, 5)
                if len(fields) == 6 and ".so" in os.path.basename(fields[5].strip()):
                    found.add(os.path.basename(fields[5].strip()))
    except OSError:
        pass
    return sorted(found)


def process_ticks(pid):
    return read_stat(f"/proc/{pid}/stat")[1]


class Program:
    """One run of the shell or of the bare program, in a profile of its own."""

    def __init__(self, name, command, home):
        self.name = name
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                   XDG_CACHE_HOME=f"{home}/cache")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        family = [(pid, start_time(pid)) for pid in descendants(self.process.pid)]
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        # WebKit's processes end with their UI process; one that lingers is ended here,
        # if its id still names the process this run started.
        deadline = time.monotonic() + 5
        for pid, started in family:
            while start_time(pid) == started and time.monotonic() < deadline:
                time.sleep(0.05)
            if started is not None and start_time(pid) == started:
                os.kill(pid, signal.SIGKILL)


def page_web_process(pid):
    """The newest WebKitWebProcess below pid: the one that draws the page."""
    found = []
    for child in descendants(pid):
        try:
            with open(f"/proc/{child}/comm") as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append((start_time(child) or 0, child))
        except OSError:
            continue
    return max(found)[1] if found else None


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


def run_once(kind, name, command_for, events, options):
    home = tempfile.mkdtemp(prefix=f"larkspan-bench-{name}-")
    events.reset("recovery" if kind in ("crash", "origin", "network") else kind, options.calls)
    if kind == "network":
        events.down_for = math.inf  # until the route is added
    if kind == "origin":
        # Long enough for the network library's own immediate resend of a request whose
        # kept-alive connection broke, which is no retry of the program's.
        events.down_for = 0.5
    program = Program(name, command_for(home), home)
    result = {"program": name}
    try:
        health = events.wait("health")
        if health is None:
            raise RuntimeError(f"{name}: no warm-up request within {WAIT_SECONDS} s")
        result["start_ms"] = (health - program.started) * 1000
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
            if report is None or "timesMs" not in report:
                raise RuntimeError(f"{name}: the bridge page reported {report}")
            times = sorted(report["timesMs"])
            result["bridge_median_us"] = statistics.median(times) * 1000
            result["bridge_p99_us"] = times[min(len(times) - 1, int(len(times) * 0.99))] * 1000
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


# --- The table -----------------------------------------------------------------------

def median(results, key):
    values = [r[key] for r in results if key in r]
    return statistics.median(values) if values else None


def spread(results, key):
    values = [r[key] for r in results if key in r]
    return (min(values), max(values)) if values else (None, None)


def ratio(a, b):
    if a is None or b is None:
        return None
    if b == 0:
        return 1.0 if a == 0 else float("inf")
    return a / b


def fmt(value, digits=0):
    if value is None:
        return "–"
    if value == float("inf"):
        return "∞"
    return f"{value:,.{digits}f}"


def libraries_beyond(shell, bare):
    """What every shell run maps and no bare run does: the shell's own cost, not a
    library that one run happened to load late."""
    shell_sets = [set(r["libraries"]) for r in shell if "libraries" in r]
    bare_sets = [set(r["libraries"]) for r in bare if "libraries" in r]
    if not shell_sets or not bare_sets:
        return None
    return sorted(set.intersection(*shell_sets) - set().union(*bare_sets))


def build_table(shell, bare, options, splash_bytes, download):
    rows = []

    def row(figure, key, digits, goal, met, unit=""):
        s, b = median(shell, key), median(bare, key)
        r = ratio(s, b)
        lo, hi = spread(shell, key)
        blo, bhi = spread(bare, key)
        rows.append((figure + (f" ({unit})" if unit else ""),
                     f"{fmt(s, digits)} [{fmt(lo, digits)}–{fmt(hi, digits)}]",
                     f"{fmt(b, digits)} [{fmt(blo, digits)}–{fmt(bhi, digits)}]",
                     fmt(r, 2), goal, met(s, b, r)))

    yes_no = lambda ok: "–" if ok is None else ("yes" if ok else "**no**")
    row("Start to splash script running", "start_ms", 0, "ratio ≤ 1.02", lambda s, b, r: yes_no(r is not None and r <= 1.02), "ms")
    # The bare program's bridge is the raw channel, each message echoed straight back.
    row("Bridge round trip, median per call", "bridge_median_us", 0, "ratio ≤ 1.1",
        lambda s, b, r: yes_no(r is not None and r <= 1.1), "µs")
    row("Bridge round trip, p99 per call", "bridge_p99_us", 0, "ratio ≤ 1.1", lambda s, b, r: yes_no(r is not None and r <= 1.1), "µs")
    row("Bridge calls per second", "bridge_calls_per_s", 0, "≥ 5,000 calls/s",
        lambda s, b, r: yes_no(s is not None and s >= 5000))
    row(f"Idle CPU time of the UI process's threads, {options.idle_seconds} s (scheduler run time)", "idle_cpu_ms", 1,
        "≤ bare", lambda s, b, r: yes_no(s is not None and b is not None and s <= b), "ms")
    # The ticks are too coarse to judge by where the scheduler's own account exists.
    precise = median(shell, "idle_cpu_ms") is not None and median(bare, "idle_cpu_ms") is not None
    row(f"Idle CPU time of the UI process, {options.idle_seconds} s (utime + stime, 10 ms ticks)", "idle_ticks_ms", 0,
        "report" if precise else "≤ bare",
        lambda s, b, r: "–" if precise else yes_no(s is not None and b is not None and s <= b), "ms")
    row(f"Idle wake-ups (context switches) of its threads, {options.idle_seconds} s", "idle_switches", 0, "≤ bare",
        lambda s, b, r: yes_no(s is not None and b is not None and s <= b))
    row("Resident set of the UI process after the hand-off", "rss_kib", 0, "ratio ≤ 1.02",
        lambda s, b, r: yes_no(r is not None and r <= 1.02), "KiB")
    row("Resident set of the WebKit child processes", "children_rss_kib", 0, "report", lambda s, b, r: "–", "KiB")
    row("Dead web process to the reloaded page's script running (∞: never)", "crash_to_script_ms", 0, "< 1,500 ms",
        lambda s, b, r: yes_no(s is not None and s < 1500), "ms")
    row("Origin back to the entry page's script running, less the retry wait (∞: never)", "return_to_script_ms", 0,
        "< 1,000 ms", lambda s, b, r: yes_no(s is not None and s < 1000), "ms")
    row("Network back (a default route added) to the entry page's script running (∞: never)", "signal_to_script_ms", 0,
        "< 3,000 ms", lambda s, b, r: yes_no(s is not None and s < 3000), "ms")
    row(f"Idle CPU time of the WebKit child processes, {options.idle_seconds} s", "children_idle_cpu_ms", 1,
        "report", lambda s, b, r: "–", "ms")

    size, exe = download
    rows.append(("Download size: Larkspan.exe, stripped (bytes)", fmt(size) if size is not None else f"not built ({exe})",
                 "", "", "≤ 1.5 MB (1,500,000 bytes)", yes_no(None if size is None else size <= 1_500_000)))
    rows.append(("Splash weight: assembled page (bytes)", fmt(splash_bytes), "", "", "report", "–"))

    lines = [
        "# Benchmarks: the Linux shell against the bare engine",
        "",
        f"Medians over {options.runs} bridge runs and {options.idle_runs} idle runs per program (the start in every run), "
        f"[min–max] in brackets; ratio = shell / bare. Bridge: {options.calls:,} sequential calls per run.",
        "",
        "| Figure | Shell | Bare WebKitGTK | Ratio | Goal | Met |",
        "|---|---|---|---|---|---|",
    ]
    lines += [f"| {' | '.join(r)} |" for r in rows]
    lines += ["", "Idle, by thread name (median CPU ms / context switches over the window):", ""]
    lines += ["| Program | Thread | CPU ms | Context switches |", "|---|---|---|---|"]
    for label, results in (("shell", shell), ("bare", bare)):
        idle = [r["idle_threads"] for r in results if "idle_threads" in r]
        for name in sorted({n for threads_of_run in idle for n in threads_of_run}):
            cpu = statistics.median(t.get(name, (0, 0))[0] for t in idle)
            woke = statistics.median(t.get(name, (0, 0))[1] for t in idle)
            if cpu or woke:  # threads that slept through every window are left out
                lines.append(f"| {label} | {name} | {fmt(cpu, 2)} | {fmt(woke)} |")
    lines += ["", "Libraries in the shell's UI process that the bare program's does not map (after the hand-off, "
              "in every idle run):", ""]
    extra = libraries_beyond(shell, bare)
    if extra is None:
        lines.append("- not measured: no idle runs")
    else:
        lines += [f"- {name}" for name in extra] if extra else ["- none"]
    if options.only in (None, "recovery", "network") and not own_network_namespace():
        lines += ["", "Note: no network namespace of the run's own (root and scripts/isolate.sh): "
                  "the network-back row is not measured."]
    isolated = {r.get("bridge_isolated") for r in shell + bare if "bridge_isolated" in r}
    if isolated != {True}:
        lines += ["", "Note: the bridge page was not cross-origin isolated; its times are rounded to whole milliseconds."]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--no-build", action="store_true", help="use the programs already in --build-dir")
    parser.add_argument("--runs", type=int, default=9, help="start and bridge runs per program")
    parser.add_argument("--idle-runs", type=int, default=3, help="idle and memory runs per program")
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--only", choices=("bridge", "idle", "recovery", "network"),
                        help="run only these runs (recovery: crash, origin and network back)")
    parser.add_argument("--recovery-runs", type=int, default=5, help="crash, origin and network-back runs per program")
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

    events = Events()
    server = make_server(int(origin.rsplit(":", 1)[1]), events)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    commands = {
        "shell": lambda home: [shell_path],
        "bare": lambda home: [bare_path, origin, f"{home}/data/bare-webkit"],
    }
    results = {"shell": [], "bare": []}

    def alternate(kind, count):
        # Side by side: the two programs take turns, the first of each pair alternating.
        for index in range(count):
            order = ("shell", "bare") if index % 2 == 0 else ("bare", "shell")
            for name in order:
                print(f"bench: {kind} run {index + 1}/{count}: {name}", file=sys.stderr, flush=True)
                results[name].append(run_once(kind, name, commands[name], events, options))

    # One run of each first, not counted: it fills the file cache and starts the
    # session's accessibility bus, which later runs find running.
    for name in ("shell", "bare"):
        print(f"bench: warm-up run: {name}", file=sys.stderr, flush=True)
        run_once("warm-up", name, commands[name], events, options)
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
    table = build_table(results["shell"], results["bare"], options, splash_bytes, windows_download_size(options.windows_exe))
    table += f"\nShell: {shell_path} (polling period setting {poll}; 0 is the shipped 300 s). Bare: {bare_path}.\n"
    with open(os.path.join(build, "results.md"), "w", encoding="utf-8") as f:
        f.write(table)
    with open(os.path.join(build, "results.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, indent=1)
    print(table)
    print(f"bench: written to {os.path.join(build, 'results.md')}", file=sys.stderr)


if __name__ == "__main__":
    main()
