"""Running the Windows program and its test programs under Wine, for the Windows tests.

Python 3 standard library only. The tests run on an X display (scripts/xvfb-session.sh
gives them one, with a window manager); everything here is bounded in time.

    wine = WinePrefix.from_environment()   # LARKSPAN_WINEPREFIX, else <run or build>/wine/prefix
    wine.boot()                             # once per prefix; later calls return at once
    wine.hold()                             # keeps Wine up between programs: ~0.1 s a start, not ~3 s
    wine.reg_add(r"HKCU\\Software\\Example")
    process = wine.start([exe], env={"NAME": "value"})
    box = wait_for_window("^Larkspan$", timeout=30)
    press(box, "Return")                    # Yes, the default button; Tab then Return: No
    status = wine.wait(process, timeout=30)
    recorder = BrowserRecorder(wine, folder)  # what ShellExecuteW "open" handed over
    wine.release()                          # in tearDownClass; kill() ends everything left

WINEDEBUG=-all keeps Wine quiet; the Gecko and Mono installers are switched off so that
creating a prefix never asks anything.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

_REG_ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER", "HKCR": "HKEY_CLASSES_ROOT"}

BOOT_TIMEOUT = 300
# Wine coming up on a prefix already booted, loaded machine included.
HOLD_TIMEOUT = 90
COMMAND_TIMEOUT = 60


def _wine_program():
    for name in ("wine64", "wine"):
        path = shutil.which(name)
        if path:
            return path
    for path in ("/usr/lib/wine/wine64", "/usr/lib/wine/wine"):
        if os.access(path, os.X_OK):
            return path
    raise RuntimeError("wine is not installed (scripts/install-deps.sh)")


def _wineserver_program():
    for path in (shutil.which("wineserver"), "/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver"):
        if path and os.access(path, os.X_OK):
            return path
    raise RuntimeError("wineserver is not installed (scripts/install-deps.sh)")


class WinePrefix:
    """One Wine prefix (a C: drive and a registry) that tests share one at a time."""

    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.wine = _wine_program()
        self.wineserver = _wineserver_program()
        self.holder = None

    @classmethod
    def from_environment(cls, name="prefix"):
        """The prefix named by LARKSPAN_WINEPREFIX, or <folder>/wine/<name> in the test
        run's own folder (LARKSPAN_TEST_RUN_DIR), else in the build folder
        (LARKSPAN_BUILD_DIR). Every program of a prefix talks to the one wineserver of
        that folder, so two runs that shared a prefix would share its registry and its
        programs: each run of scripts/test.sh has prefixes of its own."""
        path = os.environ.get("LARKSPAN_WINEPREFIX")
        if not path or name != "prefix":
            folder = (os.environ.get("LARKSPAN_TEST_RUN_DIR") or os.environ.get("LARKSPAN_BUILD_DIR")
                      or tempfile.gettempdir())
            path = os.path.join(folder, "wine", name)
        return cls(path)

    def env(self, extra=None):
        """The environment for a Wine process of this prefix."""
        env = dict(os.environ)
        env["WINEPREFIX"] = self.path
        env["WINEDEBUG"] = "-all"
        env["WINEARCH"] = "win64"
        # No installer prompt for Gecko or Mono: the tests need neither.
        overrides = ["mscoree=", "mshtml="]
        if extra and "WINEDLLOVERRIDES" in extra:
            overrides.append(extra["WINEDLLOVERRIDES"])
        env["WINEDLLOVERRIDES"] = ";".join(overrides)
        for key, value in (extra or {}).items():
            if key == "WINEDLLOVERRIDES":
                continue
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def boot(self):
        """Creates the prefix the first time (wineboot -i); afterwards returns at once."""
        marker = os.path.join(self.path, ".larkspan-booted")
        if os.path.exists(marker):
            return
        os.makedirs(self.path, exist_ok=True)
        subprocess.run([self.wine, "wineboot", "-i"], env=self.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=BOOT_TIMEOUT, check=True)
        self.wait_idle(BOOT_TIMEOUT)
        with open(marker, "w") as f:
            f.write("booted\n")

    def hold(self):
        """Keeps the prefix's wineserver and services running (an idle cmd.exe waiting on
        its input) until release(), so that each program starts in a fraction of a second
        instead of bringing Wine up and down again. Returns once the holder's prompt is
        there: a program started while Wine is still coming up can hang."""
        if self.holder is not None:
            return
        # A holder started just as the prefix's wineserver goes down (its last program
        # ended a moment ago) can hang or end without a prompt: the prefix's programs and
        # server are then ended and the holder started again, once. A held prefix is
        # already booted, so the first try needs far less than a boot.
        for wait in (HOLD_TIMEOUT, BOOT_TIMEOUT):
            self.holder = subprocess.Popen([self.wine, "cmd"], env=self.env(), stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            answered = threading.Event()
            prompt = []

            def drain(stream, answered=answered, prompt=prompt):
                while True:
                    try:
                        chunk = stream.read1(4096)
                    except (OSError, ValueError):  # closed by release()
                        chunk = b""
                    if not chunk:
                        answered.set()
                        return
                    if b">" in chunk:
                        prompt.append(True)
                        answered.set()

            threading.Thread(target=drain, args=(self.holder.stdout,), daemon=True).start()
            answered.wait(wait)
            if prompt:
                return
            if self.holder.poll() is None:
                self.holder.kill()
            self.kill()
        raise RuntimeError("Wine did not come up, twice (within %s s, then %s s)" % (HOLD_TIMEOUT, BOOT_TIMEOUT))

    def release(self):
        if self.holder is None:
            return
        self.holder.stdin.close()
        try:
            self.holder.wait(timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.holder.kill()
            self.holder.wait()
        self.holder.stdout.close()
        self.holder = None

    def wait_idle(self, timeout=COMMAND_TIMEOUT):
        """Waits until every process of the prefix has ended (wineserver -w); a held
        prefix is released first, since it is never idle."""
        self.release()
        try:
            subprocess.run([self.wineserver, "-w"], env=self.env(), timeout=timeout,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass

    def kill(self):
        """Ends every process of the prefix and its wineserver (wineserver -k), and returns
        once the server is gone: a program started while it is still going down would
        hang or end without a word."""
        self.release()
        subprocess.run([self.wineserver, "-k"], env=self.env(), timeout=COMMAND_TIMEOUT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            subprocess.run([self.wineserver, "-w"], env=self.env(), timeout=COMMAND_TIMEOUT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass

    def run(self, args, env=None, timeout=COMMAND_TIMEOUT, input=None):
        """Runs a Windows program to its end; a CompletedProcess with bytes output."""
        return subprocess.run([self.wine] + list(args), env=self.env(env), timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, input=input)

    def start(self, args, env=None):
        """Starts a Windows program and returns its Popen (stdout and stderr piped)."""
        return subprocess.Popen([self.wine] + list(args), env=self.env(env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    @staticmethod
    def wait(process, timeout=COMMAND_TIMEOUT):
        """The exit status; the process is killed and an error raised past the timeout."""
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise AssertionError("the Windows program did not end within %s s" % timeout)
        finally:
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        return process.returncode

    def reg_add(self, key, value=None, data=None, kind="REG_SZ"):
        """Creates the key; with `value`, also sets that value ("" is the default value)."""
        args = ["reg", "add", key, "/f"]
        if value is not None:
            args += ["/ve"] if value == "" else ["/v", value]
            args += ["/t", kind, "/d", data if data is not None else ""]
        result = self.run(args)
        if result.returncode != 0:
            raise RuntimeError("reg add %s failed: %s" % (key, result.stderr.decode(errors="replace")))

    def reg_import(self, add=(), delete=(), values=()):
        """Several registry changes in one Wine start: deletes the keys in `delete` (with
        their sub-keys), creates the keys in `add`, then sets `values`, a list of
        (key, value name, text) with "" naming the default value. Keys are written as for
        reg.exe (HKLM\\..., HKCU\\..., HKCR\\...)."""
        def full(key):
            root, _, rest = key.partition("\\")
            return "%s\\%s" % (_REG_ROOTS.get(root.upper(), root), rest)

        def quoted(text):
            return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')

        lines = ["Windows Registry Editor Version 5.00", ""]
        lines += ["[-%s]" % full(key) for key in delete]
        lines += ["[%s]" % full(key) for key in add]
        for key, name, text in values:
            lines += ["[%s]" % full(key), "%s=%s" % ("@" if name == "" else quoted(name), quoted(text))]
        with tempfile.NamedTemporaryFile("wb", suffix=".reg", delete=False) as f:
            f.write(b"\xff\xfe" + ("\r\n".join(lines) + "\r\n").encode("utf-16-le"))
        try:
            result = self.run(["reg", "import", windows_path(f.name)])
            if result.returncode != 0 and not result.stderr:
                # Started while the prefix's wineserver was going down after
                # wait_idle(), reg.exe has been seen to end at once without a word.
                result = self.run(["reg", "import", windows_path(f.name)])
        finally:
            os.unlink(f.name)
        if result.returncode != 0:
            raise RuntimeError("reg import failed (%d): %s" % (result.returncode,
                                                               result.stderr.decode(errors="replace")))

    def reg_delete(self, key):
        """Deletes the key with its sub-keys; a missing key is fine."""
        self.run(["reg", "delete", key, "/f"])

    def drive_c(self, *parts):
        """A path under the prefix's C: drive, as a Linux path."""
        return os.path.join(self.path, "drive_c", *parts)

    def unix_path(self, windows_path):
        """The Linux path of a C:\\ path of this prefix."""
        match = re.match(r"^[cC]:[\\/](.*)$", windows_path)
        if not match:
            raise ValueError("not a C: path: %r" % windows_path)
        return self.drive_c(*[p for p in re.split(r"[\\/]+", match.group(1)) if p])

    def user_folder(self):
        """C:\\users\\<user> of this prefix, as a Linux path."""
        users = self.drive_c("users")
        names = [n for n in os.listdir(users) if n not in ("Public",)] if os.path.isdir(users) else []
        preferred = os.environ.get("USER") or os.environ.get("LOGNAME") or ""
        if preferred in names:
            return os.path.join(users, preferred)
        if len(names) == 1:
            return os.path.join(users, names[0])
        raise RuntimeError("cannot tell the prefix's user folder among %r" % names)


def windows_path(unix_path):
    """The Z: path under which Wine programs see a Linux path."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def _xdotool(*args, timeout=10):
    return subprocess.run(["xdotool"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=timeout)


def find_windows(name="^Larkspan$"):
    """X window ids of visible windows whose title matches the pattern. A window that goes
    while xdotool reads it fails the whole search with an X error (BadDrawable, BadWindow),
    which is no answer: the search is made again, a few times."""
    for _ in range(5):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=10)
        if result.returncode == 0:
            return [int(line) for line in result.stdout.split()]
        if b"Bad" not in result.stderr and b"X Error" not in result.stderr:
            return []
        time.sleep(0.1)
    return []


def wait_for_window(name="^Larkspan$", timeout=30):
    """The first visible window whose title matches, waiting up to `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        windows = find_windows(name)
        if windows:
            return windows[0]
        time.sleep(0.2)
    raise AssertionError("no window titled %r appeared within %s s" % (name, timeout))


def press(window, *keys):
    """Activates the window and types the keys into it as a user would."""
    _xdotool("windowactivate", "--sync", str(window))
    time.sleep(0.3)
    for key in keys:
        _xdotool("key", "--clearmodifiers", key)
        time.sleep(0.2)


def wait_until(condition, timeout, interval=0.1):
    """Polls `condition` until it gives a true value (returned) or the time is up (None)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


class BrowserRecorder:
    """Stands in for the default browser: Wine's browser launcher, which ShellExecuteW
    "open" of a web URL ends in, runs a script that appends each URL it is given to a file.
    Set up per test; `urls()` reads what arrived."""

    def __init__(self, wine, folder):
        self.wine = wine
        self.log = os.path.join(folder, "browser.log")
        self.script = os.path.join(folder, "record-browser")
        with open(self.script, "w") as f:
            f.write("#!/bin/sh\n"
                    "for url in \"$@\"; do printf '%%s\\n' \"$url\" >> '%s'; done\n" % self.log)
        os.chmod(self.script, 0o755)
        wine.reg_add(r"HKCU\Software\Wine\WineBrowser", "Browsers", self.script)

    def urls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8", errors="surrogateescape") as f:
            return f.read().splitlines()

    def wait_for_urls(self, count, timeout=20):
        """The URLs once at least `count` arrived (or all there are when time is up)."""
        wait_until(lambda: len(self.urls()) >= count, timeout)
        return self.urls()


class ShellOpenRecorder:
    """Stands in for the default browser at the Windows end: the http and https handlers
    of the prefix become a Windows program (tests/windows/integration/browser_recorder.cpp)
    that logs its arguments and the WEBVIEW2_DEFAULT_BACKGROUND_COLOR it inherited from
    the program that asked the shell. The program under test must have
    LARKSPAN_BROWSER_LOG = `self.windows_log` in its environment (see `env`). `restore()`
    puts Wine's own handlers back."""

    SCHEMES = ("http", "https")
    WINE_HANDLER = '"C:\\windows\\system32\\winebrowser.exe" "%1"'

    def __init__(self, wine, folder, recorder_exe):
        self.wine = wine
        self.log = os.path.join(folder, "shell-open.log")
        self.windows_log = windows_path(self.log)
        self.set_handler('"%s" "%%1"' % windows_path(recorder_exe))

    def set_handler(self, command):
        self.wine.reg_import(values=[("HKCR\\%s\\shell\\open\\command" % scheme, "", command)
                                     for scheme in self.SCHEMES])

    def env(self):
        return {"LARKSPAN_BROWSER_LOG": self.windows_log}

    def restore(self):
        self.set_handler(self.WINE_HANDLER)

    def entries(self):
        """One dict per start of the handler: "arguments" and "backgroundColour"."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_for_entries(self, count, timeout=20):
        wait_until(lambda: len(self.entries()) >= count, timeout)
        return self.entries()
