"""The bench's report: the table of figures, shell against bare, as Markdown."""
import random
import statistics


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


def paired_ratio(shell, bare, key, resamples=2000):
    """The median of the runs' own ratios, shell / bare of each pair of runs taken one
    after the other, with its 95 % interval from resampling the pairs; None with fewer
    than five pairs. A pair shares the machine's moment, so a slow drift of the machine
    (other work, its clock speed) cancels out; spells shorter than a pair do not, and
    the interval does not know of them. Seeded, so that one set of runs always gives
    one interval."""
    pairs = [ratio(s[key], b[key]) for s, b in zip(shell, bare) if key in s and key in b]
    pairs = [r for r in pairs if r is not None and r != float("inf")]
    if len(pairs) < 5:
        return None
    pick = random.Random(len(pairs))
    medians = sorted(statistics.median(pick.choices(pairs, k=len(pairs))) for _ in range(resamples))
    return statistics.median(pairs), medians[int(0.025 * (resamples - 1))], medians[int(0.975 * (resamples - 1))]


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


def build_table(shell, bare, options, splash_bytes, download, network_measured):
    rows = []

    def row(figure, key, digits, goal, met, unit=""):
        s, b = median(shell, key), median(bare, key)
        r = ratio(s, b)
        lo, hi = spread(shell, key)
        blo, bhi = spread(bare, key)
        paired = paired_ratio(shell, bare, key)
        rows.append((figure + (f" ({unit})" if unit else ""),
                     f"{fmt(s, digits)} [{fmt(lo, digits)}–{fmt(hi, digits)}]",
                     f"{fmt(b, digits)} [{fmt(blo, digits)}–{fmt(bhi, digits)}]",
                     fmt(r, 2), f"{paired[0]:.2f} [{paired[1]:.2f}–{paired[2]:.2f}]" if paired else "–", goal,
                     met(s, b, r) if s is not None or b is not None else "not measured"))

    yes_no = lambda ok: "–" if ok is None else ("yes" if ok else "**no**")
    row("Start to splash script running, idle machine", "start_ms", 0, "ratio ≤ 1.00",
        lambda s, b, r: yes_no(r is not None and r <= 1.00), "ms")
    row(f"Start to splash script running, cores {options.loaded_cores} under a competing load", "loaded_start_ms", 0,
        "ratio ≤ 1.01", lambda s, b, r: yes_no(r is not None and r <= 1.01), "ms")
    row("Start to the first web process, idle machine", "web_process_ms", 0, "≤ bare",
        lambda s, b, r: yes_no(s is not None and b is not None and s <= b), "ms")
    row("Start to the first web process, under load", "loaded_web_process_ms", 0, "≤ bare",
        lambda s, b, r: yes_no(s is not None and b is not None and s <= b), "ms")
    # The bare program's bridge is the raw channel, each message echoed straight back.
    row("Bridge round trip per call, median of the batches", "bridge_median_us", 1, "ratio ≤ 1.05",
        lambda s, b, r: yes_no(r is not None and r <= 1.05), "µs")
    row("Bridge round trip per call, p99 of the batches", "bridge_p99_us", 1, "ratio ≤ 1.05",
        lambda s, b, r: yes_no(r is not None and r <= 1.05), "µs")
    row("Bridge calls per second", "bridge_calls_per_s", 0, "ratio ≥ 0.97",
        lambda s, b, r: yes_no(r is not None and r >= 0.97))
    row("Bridge CPU time per call, the program's UI process", "bridge_ui_cpu_us", 1, "report",
        lambda s, b, r: "–", "µs")
    row("Bridge CPU time per call, the engine's processes (the page's web process and the rest)",
        "bridge_engine_cpu_us", 1, "report", lambda s, b, r: "–", "µs")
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
                 "", "", "", "≤ 1.5 MB (1,500,000 bytes)", yes_no(None if size is None else size <= 1_500_000)))
    rows.append(("Splash weight: assembled page (bytes)", fmt(splash_bytes), "", "", "", "report", "–"))

    lines = [
        "# Benchmarks: the Linux shell against the bare engine",
        "",
        f"Medians over {options.start_runs} start runs, {options.loaded_runs} loaded start runs, {options.runs} bridge runs "
        f"and {options.idle_runs} idle runs per program (the idle machine's start in every run but the loaded ones), "
        f"[min–max] in brackets; ratio = shell / bare of the medians. Paired: the median of each pair of runs' own "
        f"ratio, [its 95 % interval] from resampling the pairs; a goal inside the interval is one these runs do not "
        f"resolve. Bridge: {options.calls:,} sequential calls per run, timed in "
        f"batches of {options.batch}.",
        "",
        "| Figure | Shell | Bare WebKitGTK | Ratio | Paired [95 %] | Goal | Met |",
        "|---|---|---|---|---|---|---|",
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
    if options.only in (None, "recovery", "network") and not network_measured:
        lines += ["", "Note: no network namespace of the run's own (root and scripts/isolate.sh): "
                  "the network-back row is not measured."]
    isolated = {r.get("bridge_isolated") for r in shell + bare if "bridge_isolated" in r}
    if isolated != {True}:
        lines += ["", "Note: the bridge page was not cross-origin isolated; its times are rounded to whole milliseconds."]
    return "\n".join(lines) + "\n"
