"""The start's timeline: what each thread of the shell's UI process and of the bare
program's runs from exec until the first web process is spawned and until the
splash's warm-up request, shell beside bare, from perf's samples.

  python3 bench/run.py --timeline                  idle machine, 5 runs of each
  python3 bench/run.py --timeline --loaded-runs 5  also pinned to two busy cores

Each run is one `perf record` (cpu-clock at 4 kHz, the exec and new-task events, on
the monotonic clock the server stamps its requests with); the programs take turns.
A sample is 0.25 ms of CPU time. The comparison is written to <build dir>/timeline.md
and, as its own section, into results.md.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from collections import defaultdict

from processes import Program, thread_group

FREQUENCY = 4000
SAMPLE_MS = 1000 / FREQUENCY
SECTION = "## Start timeline"


def perf_command(output, command):
    return ["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-F", str(FREQUENCY), "-e", "cpu-clock",
            "-e", "sched:sched_process_exec", "-e", "task:task_newtask", "-o", output, "--"] + command


SAMPLE = re.compile(r"^\s*(?P<comm>.+?)\s+(?P<pid>\d+)/(?P<tid>\d+)\s+(?P<time>\d+\.\d+):\s+(?P<event>\S+):\s*(?P<rest>.*)$")


def read_trace(path):
    """perf's events as (comm, pid, tid, seconds, event, rest), in order."""
    text = subprocess.run(["perf", "script", "-i", path, "-F", "comm,pid,tid,time,event,ip,sym,dso,trace",
                           "--ns"], capture_output=True, text=True, check=False).stdout
    found = []
    for line in text.splitlines():
        match = SAMPLE.match(line)
        if match:
            found.append((match["comm"], int(match["pid"]), int(match["tid"]), float(match["time"]),
                          match["event"], match["rest"]))
    return found


def sample_place(rest):
    """(symbol, library) of a cpu-clock sample's line: "ip sym+off (dso)"."""
    library = re.search(r"\(([^()]*)\)\s*$", rest)
    dso = os.path.basename(library.group(1)) if library else "?"
    fields = rest.split()
    symbol = fields[1].split("+")[0] if len(fields) > 2 else "[unknown]"
    return symbol, dso


def analyse(trace, program_path, health):
    """One run: per thread of the UI process, when it was made, its name, its CPU time
    before the web process's exec and before the warm-up request, and where the UI
    thread's went."""
    started = web = None
    ui_pid = None
    for comm, pid, tid, at, event, rest in trace:
        if event.startswith("sched:sched_process_exec"):
            if started is None and os.path.basename(program_path) in rest:
                started, ui_pid = at, pid
            elif web is None and "WebKitWebProcess" in rest and started is not None:
                web = at
    if started is None:
        return None
    threads = defaultdict(lambda: {"name": "", "made_ms": None, "before_web_ms": 0.0, "before_health_ms": 0.0})
    ui_places = defaultdict(float)
    ui_places_after = defaultdict(float)
    # The other threads' functions before the warm-up request, by thread group: what an
    # unnamed thread or a library's worker was doing.
    thread_places = defaultdict(lambda: defaultdict(float))
    program_comm = os.path.basename(program_path)[:15]
    libraries = defaultdict(float)
    others = defaultdict(float)
    for comm, pid, tid, at, event, rest in trace:
        if at < started:
            continue
        if event.startswith("task:task_newtask") and pid == ui_pid:
            made = re.search(r"pid=(\d+) comm=(\S+)", rest)
            if made:
                threads[int(made.group(1))]["made_ms"] = (at - started) * 1000
            continue
        if not event.startswith("cpu-clock"):
            continue
        before_web = web is None or at < web
        if pid != ui_pid:
            if before_web:
                others[thread_group(comm)] += SAMPLE_MS
            continue
        thread = threads[tid]
        # A thread nobody named carries the program's name: one row for both programs.
        thread["name"] = "(unnamed)" if comm == program_comm else thread_group(comm)
        if before_web:
            thread["before_web_ms"] += SAMPLE_MS
            if tid == ui_pid:
                symbol, dso = sample_place(rest)
                ui_places[f"{symbol} ({dso})"] += SAMPLE_MS
                libraries[dso] += SAMPLE_MS
        if health is None or at < health:
            thread["before_health_ms"] += SAMPLE_MS
            if tid != ui_pid:
                symbol, dso = sample_place(rest)
                thread_places[thread["name"]][f"{symbol} ({dso})"] += SAMPLE_MS
            if not before_web and tid == ui_pid:
                symbol, dso = sample_place(rest)
                ui_places_after[f"{symbol} ({dso})"] += SAMPLE_MS
    threads[ui_pid]["name"] = "UI thread"
    return {
        "web_ms": (web - started) * 1000 if web is not None else None,
        "health_ms": (health - started) * 1000 if health is not None else None,
        "threads": {tid: dict(t) for tid, t in threads.items() if t["name"]},
        "made_before_web": sum(1 for t in threads.values() if t["made_ms"] is not None and
                               (web is None or t["made_ms"] < (web - started) * 1000)),
        "ui_places": dict(ui_places),
        "ui_places_after": dict(ui_places_after),
        "libraries": dict(libraries),
        "others": dict(others),
        "thread_places": {group: dict(places) for group, places in thread_places.items()},
    }


def run_once(name, command, events, loaded_cores, cores):
    home = tempfile.mkdtemp(prefix=f"larkspan-timeline-{name}-")
    data = os.path.join(home, "perf.data")
    events.reset("start", 0)
    wrapped = command(home)
    if loaded_cores:
        wrapped = ["taskset", "-c", loaded_cores] + wrapped
    program = Program(name, perf_command(data, wrapped), home, cores)
    try:
        health = events.wait("health")
    finally:
        program.stop()
    try:
        return analyse(read_trace(data), command(home)[0], health)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def median_of(runs, pick):
    values = [pick(run) for run in runs]
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, digits=1):
    return "–" if value is None else f"{value:,.{digits}f}"


def spread(runs, key):
    values = [run[key] for run in runs if run.get(key) is not None]
    return f"{fmt(statistics.median(values), 0)} [{fmt(min(values), 0)}–{fmt(max(values), 0)}]" if values else "–"


def per_group(run, key):
    total = defaultdict(float)
    for thread in run["threads"].values():
        total[thread["name"]] += thread[key]
    return total


def first_made(run):
    made = {}
    for tid, thread in run["threads"].items():
        if thread["name"] != "UI thread" and thread["made_ms"] is not None:
            made[thread["name"]] = min(made.get(thread["name"], 1e9), thread["made_ms"])
    return made


def places_beyond(shell, bare, key, top):
    rows = []
    for place in set().union(*(run[key] for run in shell + bare)):
        s = median_of(shell, lambda r, p=place: r[key].get(p, 0.0))
        b = median_of(bare, lambda r, p=place: r[key].get(p, 0.0))
        rows.append((-(s - b), place, s, b))
    return [f"| {place} | {fmt(s)} | {fmt(b)} |" for _, place, s, b in sorted(rows)[:top]]


def section(label, shell, bare, top):
    lines = [f"### {label}: {len(shell)} runs of each, alternating", ""]
    lines += ["| | shell | bare |", "|---|---:|---:|",
              f"| exec → web process exec, ms | {spread(shell, 'web_ms')} | {spread(bare, 'web_ms')} |",
              f"| exec → warm-up request, ms | {spread(shell, 'health_ms')} | {spread(bare, 'health_ms')} |",
              f"| threads made before the web process | {fmt(median_of(shell, lambda r: r['made_before_web']), 0)} "
              f"| {fmt(median_of(bare, lambda r: r['made_before_web']), 0)} |", ""]
    lines += ["CPU ms of the UI process's threads before the web process's exec (and before the warm-up "
              "request); when the thread was first made, ms after exec (medians):", "",
              "| thread | shell before web | bare before web | shell before request | bare before request "
              "| shell made at | bare made at |", "|---|---:|---:|---:|---:|---:|---:|"]
    groups = set()
    for run in shell + bare:
        groups |= set(t["name"] for t in run["threads"].values())
    rows = []
    for group in groups:
        values = [median_of(runs, lambda r, g=group, k=key: per_group(r, k).get(g, 0.0))
                  for runs in (shell, bare) for key in ("before_web_ms",)]
        values += [median_of(runs, lambda r, g=group: per_group(r, "before_health_ms").get(g, 0.0))
                   for runs in (shell, bare)]
        made = [median_of(runs, lambda r, g=group: first_made(r).get(g)) for runs in (shell, bare)]
        rows.append((-(values[0] or 0) - (values[1] or 0), group, values, made))
    for _, group, values, made in sorted(rows):
        lines.append(f"| {group} | " + " | ".join(fmt(v) for v in values) + " | " +
                     " | ".join(fmt(v, 0) for v in made) + " |")
    lines += ["", "The UI thread before the web process, by library (median CPU ms):", "",
              "| library | shell | bare | shell − bare |", "|---|---:|---:|---:|"]
    libs = set().union(*(run["libraries"] for run in shell + bare))
    lib_rows = []
    for lib in libs:
        s = median_of(shell, lambda r, l=lib: r["libraries"].get(l, 0.0))
        b = median_of(bare, lambda r, l=lib: r["libraries"].get(l, 0.0))
        lib_rows.append((-(s - b), lib, s, b))
    for _, lib, s, b in sorted(lib_rows)[:top]:
        lines.append(f"| {lib} | {fmt(s)} | {fmt(b)} | {fmt(s - b)} |")
    lines += ["", "The UI thread's functions before the web process where the shell spends most beyond bare "
              "(median CPU ms, top of the stack):", "", "| function (library) | shell | bare |", "|---|---:|---:|"]
    lines += places_beyond(shell, bare, "ui_places", top)
    lines += ["", "The same between the web process's exec and the warm-up request:", "",
              "| function (library) | shell | bare |", "|---|---:|---:|"]
    lines += places_beyond(shell, bare, "ui_places_after", top)
    lines += ["", "The other threads of the shell's UI process before the warm-up request: where each "
              "group's CPU went (mean CPU ms over the runs, top of the stack, places above 0.1 ms):", "",
              "| thread | function (library) | shell |", "|---|---|---:|"]
    for group in sorted(set().union(*(run["thread_places"] for run in shell))):
        places = set().union(*(run["thread_places"].get(group, {}) for run in shell))
        # A mean, not a median: a thread's samples scatter over many functions.
        found = [(statistics.mean(r["thread_places"].get(group, {}).get(place, 0.0) for r in shell), place)
                 for place in places]
        for ms, place in sorted(found, reverse=True)[:top]:
            if ms > 0.1:
                lines.append(f"| {group} | {place} | {fmt(ms, 2)} |")
    lines += ["", "Other processes' CPU before the web process (median ms): " + ", ".join(
        f"{group} {fmt(median_of(shell, lambda r, g=group: r['others'].get(g, 0.0)))} against "
        f"{fmt(median_of(bare, lambda r, g=group: r['others'].get(g, 0.0)))}"
        for group in sorted(set().union(*(run["others"] for run in shell + bare)))), ""]
    return lines


def run(options, commands, events, results_path):
    """The timeline runs, after one warm-up run of each program; returns the section."""
    if not shutil.which("perf"):
        raise SystemExit("bench: the timeline needs perf (linux-perf)")
    for name in ("shell", "bare"):
        run_once(name, commands[name], events, None, options.program_cores)
    lines = [SECTION, "", "From perf's cpu-clock samples at 4 kHz (0.25 ms each); the machine may be busy "
             "with other work, so compare shell and bare of one run, not figures of two runs.", ""]
    kinds = [("Idle machine", None, options.timeline_runs)]
    if options.loaded_runs:
        kinds.append((f"Two cores ({options.loaded_cores}) under stress-ng --cpu 2", options.loaded_cores,
                      options.loaded_runs))
    for label, cores, count in kinds:
        load = None
        if cores:
            load = subprocess.Popen(["stress-ng", "--cpu", "2", "--taskset", cores, "--quiet"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            found = {"shell": [], "bare": []}
            for index in range(count):
                for name in (("shell", "bare") if index % 2 == 0 else ("bare", "shell")):
                    print(f"bench: timeline {label} run {index + 1}/{count}: {name}", file=sys.stderr, flush=True)
                    result = run_once(name, commands[name], events, cores, options.program_cores)
                    if result is not None:
                        found[name].append(result)
        finally:
            if load:
                load.terminate()
                load.wait(10)
        if found["shell"] and found["bare"]:
            lines += section(label, found["shell"], found["bare"], options.timeline_top)
        else:
            lines += [f"### {label}: no run could be read", ""]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(os.path.dirname(results_path), "timeline.md"), "w", encoding="utf-8") as f:
        f.write(text)
    # The timeline replaces its own section of the report and keeps the rest.
    previous = ""
    if os.path.exists(results_path):
        with open(results_path, encoding="utf-8") as f:
            previous = f.read()
        if SECTION in previous:
            previous = previous[:previous.index(SECTION)]
    with open(results_path, "w", encoding="utf-8") as f:
        f.write(previous.rstrip("\n") + ("\n\n" if previous else "") + text)
    return text
