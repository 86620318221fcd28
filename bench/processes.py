"""The programs under measurement and what /proc says of them: their threads' CPU time
and wake-ups, resident sets, mapped libraries and child processes."""
import os
import signal
import subprocess
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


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

    def __init__(self, name, command, home, cores=None):
        """`cores`: where the program may run, when not where the calling thread may (the
        program inherits that thread's, which is set for the time of the start alone)."""
        self.name = name
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                   XDG_CACHE_HOME=f"{home}/cache")
        own = os.sched_getaffinity(0)
        if cores:
            os.sched_setaffinity(0, cores)
        try:
            self.started = time.monotonic()
            self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            if cores:
                os.sched_setaffinity(0, own)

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


def children_of(pid):
    """The processes any thread of pid has started and that still run (/proc/PID/task/*/children)."""
    found = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/children") as f:
                    found += [int(child) for child in f.read().split()]
            except OSError:
                continue
    except OSError:
        pass
    return found


def is_web_process(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().startswith("WebKitWebProces")
    except OSError:
        return False


class WebProcessWatch:
    """When the program's first web process appeared, on the monotonic clock: a thread
    looks every millisecond for a while, from outside the program's own cores where it
    can, so that looking costs the program nothing."""

    LIMIT_SECONDS = 10

    def __init__(self, program):
        self.spawned = None
        self._program = program
        self._thread = threading.Thread(target=self._look, daemon=True)
        self._thread.start()

    def _look(self):
        deadline = time.monotonic() + self.LIMIT_SECONDS
        pid = self._program.process.pid
        while time.monotonic() < deadline and self._program.process.poll() is None:
            if any(is_web_process(child) for child in children_of(pid)):
                self.spawned = time.monotonic()
                return
            time.sleep(0.001)

    def wait(self):
        self._thread.join(self.LIMIT_SECONDS + 1)
        return self.spawned
