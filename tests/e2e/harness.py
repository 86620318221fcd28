"""Helpers for the whole-program tests of the Linux shell.

A test builds a Sandbox (a private HOME and XDG folders with a recorder in
place of the desktop's default URL handler), makes sure the stand-in web
application runs (Standin), starts the shell in the sandbox (Shell), drives it
with XTEST input through xdotool, and observes it through the stand-in's
request log and page records, the recorder and screenshots. Every wait has a
deadline; nothing here loops without bound.

Settings come from the environment, as tests/e2e/CMakeLists.txt passes them:
LARKSPAN_BIN (the shell), LARKSPAN_ORIGIN and LARKSPAN_VERSION_CODE (what the
build was configured with), LARKSPAN_POLL_SECONDS (the test polling period, 0
when the shipped one), LARKSPAN_DIALOG_PROBE (the question-box probe, may be
empty) and LARKSPAN_ARTIFACTS (where screenshots and logs go; under
scripts/test.sh, LARKSPAN_TEST_RUN_DIR/e2e-artifacts instead, the run's own).

Each test process serves its own stand-in on a port the system picks, and the
shell (a test build) takes that origin from LARKSPAN_TEST_APP_ORIGIN: no test
needs a fixed port to be free, so runs side by side never meet.
"""

import atexit
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
STANDIN_SERVER = os.path.join(SOURCE_DIR, "tools", "standin", "server.py")

SHELL_BIN = os.environ.get("LARKSPAN_BIN", "")
DIALOG_PROBE = os.environ.get("LARKSPAN_DIALOG_PROBE", "")
# The build's origin; once this process's stand-in runs, the origin it serves.
ORIGIN = os.environ.get("LARKSPAN_ORIGIN", "http://127.0.0.1:47615").strip().rstrip("/")
_RUN_DIR = os.environ.get("LARKSPAN_TEST_RUN_DIR")
ARTIFACTS = (os.path.join(_RUN_DIR, "e2e-artifacts") if _RUN_DIR
             else os.environ.get("LARKSPAN_ARTIFACTS") or os.path.join(tempfile.gettempdir(), "larkspan-e2e"))
WINDOW_TITLE = "Larkspan"
# What the stand-in's pages record of the host functions the shell binds, by their
# global names (typeof each): every document, second windows' included, has them all.
BOUND_FUNCTIONS = {"teskOpenExternal": "function", "teskSplashComplete": "function"}
SHELL_BACKGROUND = (0x0B, 0x0E, 0x11)


def _version_code(text):
    text = text.strip()
    if re.fullmatch(r"[+-]?[0-9]+", text):
        value = int(text)
        if 1 <= value < 2 ** 63:
            return value
    return 1


VERSION_CODE = _version_code(os.environ.get("LARKSPAN_VERSION_CODE", "1"))
POLL_SECONDS = float(os.environ.get("LARKSPAN_POLL_SECONDS", "0") or 0)
ENTRY_QUERY = "source=linux-app&wv=%d&splash=native" % VERSION_CODE


def _built_for_standin():
    parts = urllib.parse.urlsplit(ORIGIN)
    return parts.scheme == "http" and parts.hostname == "127.0.0.1" and not parts.path


BUILT_FOR_STANDIN = _built_for_standin()


def skip_without_display():
    if not os.environ.get("DISPLAY"):
        raise unittest.SkipTest("no X display (run through scripts/xvfb-session.sh)")
    for tool in ("xdotool", "wmctrl", "xwininfo", "import", "convert", "dbus-daemon"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh)" % tool)


def skip_unless_runnable():
    """unittest skip reasons for a machine or build that cannot run the shell's tests."""
    if not SHELL_BIN or not os.access(SHELL_BIN, os.X_OK):
        raise unittest.SkipTest("LARKSPAN_BIN does not name the built shell")
    if not BUILT_FOR_STANDIN:
        raise unittest.SkipTest("the shell was built for %s, not for the loopback stand-in" % ORIGIN)
    skip_without_display()


def artifact_path(name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    return os.path.join(ARTIFACTS, name)


def wait_until(condition, timeout, what, interval=0.05):
    """Calls condition until it returns a true value, for at most timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def run_tool(args, timeout=10, check=True):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), result.returncode, result.stderr.strip()))
    return result.stdout


# ----- the stand-in web application

class Standin:
    """The stand-in server of this test process, on a loopback port the system picks."""

    _opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def __init__(self):
        self.base = None
        self.process = None
        self.output = None

    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method)
        with self._opener.open(request, timeout=5) as response:
            return json.loads(response.read().decode() or "null")

    def get(self, path):
        return self._request("GET", path)

    def post(self, path, body):
        return self._request("POST", path, body)

    def _listening_port(self):
        with open(self.output.name, encoding="utf-8", errors="replace") as f:
            found = re.search(r"listening on http://127\.0\.0\.[0-9]+:(\d+)", f.read())
        return int(found.group(1)) if found else None

    def ensure(self):
        """Makes sure the stand-in runs and starts from a clean log."""
        global ORIGIN
        if self.process is not None and self.process.poll() is None:
            self.reset()
            return self
        self.output = open(artifact_path("standin-%d.out" % os.getpid()), "w")
        self.process = subprocess.Popen(
            [sys.executable, STANDIN_SERVER, "--port", "0", "--host", "127.0.0.1"],
            stdout=self.output, stderr=subprocess.STDOUT)
        atexit.register(self.stop)
        port = wait_until(lambda: self.process.poll() is not None or self._listening_port(), 10,
                          "the stand-in to listen")
        if self.process.poll() is not None:
            raise AssertionError("the stand-in did not start (exit %s)" % self.process.returncode)
        self.base = "http://127.0.0.1:%d" % port
        ORIGIN = self.base
        self.reset()
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        if self.output:
            self.output.close()

    def reset(self):
        self.post("/__control/reset", {})

    def clock(self):
        return self.get("/__control/clock")["time"]

    def log(self):
        return self.get("/__control/log")

    def records(self):
        return self.get("/__control/records")

    def requests(self, path, method="GET"):
        return [e for e in self.log() if e["path"] == path and e["method"] == method]

    def entry_requests(self):
        return [e for e in self.requests("/") if e["query"] == ENTRY_QUERY]

    def page_requests(self):
        """Requests for the application's pages, in order."""
        pages = ("/", "/signals", "/chart", "/trading", "/bridge-test")
        return [e for e in self.log() if e["method"] == "GET" and e["path"] in pages]

    def records_of(self, kind, since=None):
        return [r for r in self.records() if r.get("type") == kind and (since is None or r["time"] > since)]

    def wait_request(self, path, timeout, query=None, since=None):
        def find():
            for e in self.requests(path):
                if (query is None or e["query"] == query) and (since is None or e["time"] > since):
                    return e
            return None
        return wait_until(find, timeout, "a request for %s%s" % (path, "?" + query if query else ""))

    def wait_record(self, predicate, timeout, what):
        return wait_until(lambda: next((r for r in self.records() if predicate(r)), None), timeout, what)


_standin = None


def standin():
    """The one stand-in of this test process, reset."""
    global _standin
    if _standin is None:
        _standin = Standin()
    return _standin.ensure()


# ----- the sandbox

RECORDER = r'''import json, sys
with open(sys.argv[1], "a", encoding="utf-8") as f:
    f.write(json.dumps(sys.argv[2:]) + "\n")
'''


class Sandbox:
    """A private HOME and XDG tree in which the desktop's default URL handler and file
    manager are a recorder."""

    def __init__(self, name, reduced_motion=False):
        self.root = tempfile.mkdtemp(prefix="larkspan-e2e-%s-" % name)
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.root, "data")
        self.config_home = os.path.join(self.root, "config")
        self.cache_home = os.path.join(self.root, "cache")
        self.runtime_dir = os.path.join(self.root, "runtime")
        for d in (self.home, self.data_home, self.config_home, self.cache_home):
            os.makedirs(d)
        os.makedirs(self.runtime_dir, mode=0o700)
        self.opened_file = os.path.join(self.root, "opened.jsonl")
        self._install_recorder()
        self._start_bus()
        if reduced_motion:
            gtk = os.path.join(self.config_home, "gtk-3.0")
            os.makedirs(gtk)
            with open(os.path.join(gtk, "settings.ini"), "w") as f:
                f.write("[Settings]\ngtk-enable-animations=0\n")

    def _install_recorder(self):
        script = os.path.join(self.root, "recorder.py")
        with open(script, "w") as f:
            f.write(RECORDER)
        apps = os.path.join(self.data_home, "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "larkspan-test-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                    "Exec=%s %s %s %%u\n" % (sys.executable, script, self.opened_file)
                    + "MimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n")
        # Folders too: the file manager a download's notice opens is the recorder as well.
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/http=larkspan-test-recorder.desktop\n"
                    "x-scheme-handler/https=larkspan-test-recorder.desktop\n"
                    "inode/directory=larkspan-test-recorder.desktop\n")

    def _start_bus(self):
        # A session bus of the sandbox's own: without one, GLib autolaunches a bus (and
        # the accessibility bus behind it) that outlives the test.
        self.bus_address = "unix:path=" + os.path.join(self.runtime_dir, "bus")
        started = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-pid", "--address=" + self.bus_address],
                                 capture_output=True, text=True, timeout=10, check=True)
        self.bus_pid = int(started.stdout.split()[0])

    def env(self):
        keep = ("PATH", "DISPLAY", "XAUTHORITY", "LANG", "LC_ALL", "TZ")
        # The engine's and the GL driver's own switches pass through, for runs that need them.
        env = {k: v for k, v in os.environ.items() if k in keep or k.startswith(("WEBKIT_", "LIBGL_", "GALLIUM_"))}
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "NO_AT_BRIDGE": "1",
        })
        if _standin is not None and _standin.base:
            env["LARKSPAN_TEST_APP_ORIGIN"] = _standin.base
        env.setdefault("LANG", "C.UTF-8")
        return env

    def opened(self):
        """The URLs that reached the default URL handler, in the order the recorder ran."""
        if not os.path.exists(self.opened_file):
            return []
        with open(self.opened_file, encoding="utf-8") as f:
            return [arg for line in f for arg in json.loads(line)]

    def remove(self):
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        shutil.rmtree(self.root, ignore_errors=True)


# ----- the shell

class Shell:
    """One run of the shell in a sandbox: start, find its window, drive it, close it."""

    def __init__(self, sandbox, name, program=None, args=()):
        self.sandbox = sandbox
        self.name = name
        self.program = program or SHELL_BIN
        self.args = list(args)
        self.process = None
        self.output = None
        self.wid = None

    def start(self):
        self.output = open(artifact_path("%s.out" % self.name), "w")
        self.process = subprocess.Popen(
            [self.program] + self.args, env=self.sandbox.env(), cwd=self.sandbox.home,
            stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True)
        return self

    def running(self):
        return self.process is not None and self.process.poll() is None

    def windows(self):
        """(wid, width, height) of each visible window of this process titled exactly Larkspan,
        largest first (GTK makes small helper windows too)."""
        result = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                                 "--name", "^%s$" % WINDOW_TITLE], capture_output=True, text=True, timeout=10)
        found = []
        for line in result.stdout.split():
            info = subprocess.run(["xwininfo", "-id", line], capture_output=True, text=True, timeout=10).stdout
            w = re.search(r"Width: (\d+)", info)
            h = re.search(r"Height: (\d+)", info)
            if w and h and "IsViewable" in info:
                found.append((int(line), int(w.group(1)), int(h.group(1))))
        return sorted(found, key=lambda f: f[1] * f[2], reverse=True)

    def wait_window(self, timeout=20):
        def find():
            if not self.running():
                raise AssertionError("the shell ended before its window appeared (exit %s)" % self.process.returncode)
            found = self.windows()
            return found[0] if found else None
        self.wid, width, height = wait_until(find, timeout, "the %s window" % WINDOW_TITLE, interval=0.1)
        return self.wid, width, height

    def size(self):
        info = run_tool(["xwininfo", "-id", str(self.wid)])
        return int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1))

    def activate(self):
        run_tool(["xdotool", "windowactivate", "--sync", str(self.wid)])

    def click(self, x, y):
        """Clicks at (x, y) in the window's client area."""
        run_tool(["xdotool", "mousemove", "--window", str(self.wid), str(x), str(y), "click", "1"])

    def key(self, *keys, clear_modifiers=True):
        # XTEST input to the focused window: GTK ignores events sent to a window id.
        # Clearing modifiers also releases Caps Lock, so a test of a locked key skips it.
        run_tool(["xdotool", "key"] + (["--clearmodifiers"] if clear_modifiers else []) + list(keys))

    def screenshot(self, name):
        """Saves the window's picture under the artefacts folder and returns its path."""
        path = artifact_path(name)
        run_tool(["import", "-window", str(self.wid), path], timeout=20)
        return path

    def close(self, timeout=15):
        """Closes the window as the user's close button does and returns the exit status."""
        if self.running() and self.wid is not None:
            subprocess.run(["wmctrl", "-i", "-c", "0x%x" % self.wid], capture_output=True, timeout=10)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the shell did not end within %d s of its window being closed" % timeout)

    def kill(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait(10)
        if self.output and not self.output.closed:
            self.output.close()


class ShellTestCase(unittest.TestCase):
    """Base of the shell tests: a clean stand-in, and a sandbox and shell that are always cleaned up."""

    @classmethod
    def setUpClass(cls):
        skip_unless_runnable()

    def setUp(self):
        self.standin = standin()
        self.standin.reset()

    def launch(self, name, reduced_motion=False):
        """Starts the shell in a fresh sandbox and waits for its window; cleanup is registered."""
        sandbox = Sandbox(name, reduced_motion=reduced_motion)
        self.addCleanup(sandbox.remove)
        shell = Shell(sandbox, name)
        self.addCleanup(shell.kill)
        shell.start()
        shell.wait_window()
        return shell

    def wait_health(self, timeout=15):
        """The splash page's warm-up request: the clock's zero for its timings."""
        return self.standin.wait_request("/api/health", timeout)

    def wait_handed_off(self, timeout=10):
        return wait_until(lambda: self.standin.entry_requests(), timeout, "the navigation to the entry URL")[0]

    def wait_page(self, page, since, timeout=10, kinds=("page", "show")):
        """The record of a document of the given page shown after since: loaded ("page") or
        restored from the back/forward cache ("show")."""
        return self.standin.wait_record(
            lambda r: r.get("type") in kinds and r.get("page") == page and r["time"] > since,
            timeout, "the %s page" % page)

    def close_and_check(self, shell):
        self.assertEqual(shell.close(), 0, "exit status after the window was closed")


# ----- pictures

def read_ppm(path):
    """(width, height, RGB bytes) of an image file, through ImageMagick's PPM output."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, timeout=30, check=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError("unexpected image format from convert")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos:pos + width * height * 3]


def colour_share(pixels, predicate, step=3):
    """The share of pixels (RGB bytes) for which predicate(r, g, b) holds, looking at every
    step-th pixel (a step prime to the picture's width samples all of its columns)."""
    indices = range(0, len(pixels) - 2, 3 * step)
    hits = sum(1 for i in indices if predicate(pixels[i], pixels[i + 1], pixels[i + 2]))
    return hits / len(indices) if len(indices) else 0.0


def region(width, pixels, left, top, region_width, region_height):
    """The RGB bytes of a rectangle of a picture width pixels wide, row after row."""
    return b"".join(pixels[3 * (y * width + left):3 * (y * width + left + region_width)]
                    for y in range(top, top + region_height))


# ----- faults from outside

def free_port():
    """A loopback port nothing listens on now, for an origin that comes up later."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def standin_on(port, host="127.0.0.1", reachable=True):
    """This test process's stand-in on `port`, the origin a shell was already started
    with: the origin coming up after the shell. One on an address that no route reaches
    yet (`reachable` false) is not asked anything: its log starts with its process."""
    global _standin, ORIGIN
    if _standin is None:
        _standin = Standin()
    # One stand-in per test process: the one on another port ends first.
    _standin.stop()
    _standin.output = open(artifact_path("standin-%d-%d.out" % (os.getpid(), port)), "w")
    _standin.process = subprocess.Popen(
        [sys.executable, STANDIN_SERVER, "--port", str(port), "--host", host],
        stdout=_standin.output, stderr=subprocess.STDOUT)
    atexit.register(_standin.stop)
    wait_until(lambda: _standin.process.poll() is not None or _standin._listening_port(), 10, "the stand-in to listen")
    if _standin.process.poll() is not None:
        raise AssertionError("the stand-in did not start on port %d (exit %s)" % (port, _standin.process.returncode))
    _standin.base = "http://%s:%d" % (host, port)
    ORIGIN = _standin.base
    if reachable:
        _standin.reset()
    return _standin


def web_processes(shell):
    """The pids of the shell's WebKitWebProcess children."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % entry) as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == shell.process.pid and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


def page_web_process(shell, timeout=5):
    """The web process that draws the page: WebKit keeps at most one other, idle, after a
    navigation to another site; the page's is the newest."""
    pids = wait_until(lambda: web_processes(shell), timeout, "a web process of the shell")

    def started(pid):
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    return max(pids, key=started)
