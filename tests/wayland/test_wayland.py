"""The Linux shell in a Wayland session of its own (scripts/weston-session.sh: a
headless weston that draws with its CPU renderer): it starts on Wayland alone, shows
the splash and then the web application (pictures taken through the compositor), the
compositor knows its window by the desktop entry's id, the window fits the output, and
a link the page opens reaches the desktop's default browser.

The headless compositor has no input devices: the page's own calls stand in for
clicks, and no user's close can be given: the session's end (SIGTERM) closes it, as a
logout does, and it ends with 0."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import harness  # noqa: E402

APP_ID = "com.larkspan.Larkspan"
LINK = "https://news.example/market?day=1"
OUTPUT = tuple(int(n) for n in os.environ.get("LARKSPAN_WESTON_SCREEN", "1280x800").split("x"))


def skip_unless_runnable():
    if not harness.SHELL_BIN or not os.access(harness.SHELL_BIN, os.X_OK):
        raise unittest.SkipTest("LARKSPAN_BIN does not name the built shell")
    if not harness.BUILT_FOR_STANDIN:
        raise unittest.SkipTest("the shell was built for %s, not for the loopback stand-in" % harness.ORIGIN)
    if not os.environ.get("WAYLAND_DISPLAY"):
        raise unittest.SkipTest("no Wayland session (run through scripts/weston-session.sh)")
    for tool in ("weston-screenshooter", "weston-debug", "convert", "dbus-daemon"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh)" % tool)


class WaylandSandbox(harness.Sandbox):
    """The e2e sandbox with the compositor's socket in place of an X display."""

    def env(self):
        env = super().env()
        env.pop("DISPLAY", None)
        env.update({"WAYLAND_DISPLAY": os.environ["WAYLAND_DISPLAY"], "GDK_BACKEND": "wayland"})
        return env


def toplevels():
    """The compositor's own account of each top-level window: (title, app id, the visible
    rectangle (left, top, right, bottom)), read from its scene graph."""
    graph = subprocess.run(["weston-debug", "scene-graph"], capture_output=True, text=True, timeout=5).stdout
    found = []
    for view in re.split(r"\n\s*View \d+ ", graph):
        named = re.search(r"role xdg_toplevel, .*top-level window '([^']*)'(?: of ([^,)]*))?", view)
        opaque = re.search(r"\[opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\]", view)
        if named:
            found.append((named.group(1), named.group(2), tuple(int(n) for n in opaque.groups()) if opaque else None))
    return found


def screenshot(name):
    """The whole output as the compositor shows it, as a PPM for harness.read_ppm."""
    work = tempfile.mkdtemp(prefix="larkspan-wayland-shot-")
    try:
        subprocess.run(["weston-screenshooter"], cwd=work, capture_output=True, timeout=20, check=True)
        [png] = [f for f in os.listdir(work) if f.endswith(".png")]
        path = harness.artifact_path(name)
        shutil.move(os.path.join(work, png), path)
        return path
    finally:
        shutil.rmtree(work, ignore_errors=True)


def gold_share(path):
    _, _, pixels = harness.read_ppm(path)
    return harness.colour_share(pixels, lambda r, g, b: r >= 170 and 100 <= g <= 215 and b <= 110 and r - b >= 110)


class WaylandSession(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        skip_unless_runnable()

    def setUp(self):
        self.standin = harness.standin()
        self.standin.reset()

    def test_the_shell_on_wayland(self):
        # The page opens a link itself as it loads: no input reaches a headless compositor.
        self.standin.post("/__control/bridge", {"calls": [[LINK]]})
        sandbox = WaylandSandbox("wayland")
        self.addCleanup(sandbox.remove)
        shell = harness.Shell(sandbox, "wayland")
        self.addCleanup(shell.kill)
        shell.start()
        window = harness.wait_until(lambda: [t for t in toplevels() if t[0] == harness.WINDOW_TITLE], 20,
                                    "the window in the compositor's scene graph")[0]

        with self.subTest("the compositor knows the window by the desktop entry's id"):
            self.assertEqual(window[1], APP_ID)

        with self.subTest("the splash, pictured through the compositor"):
            health = self.standin.wait_request("/api/health", 15)
            shots = []
            for n in range(30):
                shots.append(screenshot("wayland-splash-%02d.png" % n))
                if gold_share(shots[-1]) > 0.0005 or self.standin.entry_requests():
                    break
            self.assertGreater(gold_share(shots[-1]), 0.0005, "the splash's emblem on the screen")
            self.assertEqual([e for e in self.standin.entry_requests() if e["time"] < health["time"]], [])

        with self.subTest("the web application after the hand-off"):
            handed = harness.wait_until(lambda: self.standin.entry_requests(), 15, "the entry URL")[0]
            record = self.standin.wait_record(lambda r: r.get("type") == "page" and r["time"] >= handed["time"], 15,
                                              "the application's page")
            self.assertEqual(record["bridge"], {"teskOpenExternal": "function", "teskSplashComplete": "function"})
            time.sleep(1)
            screenshot("wayland-application.png")

        with self.subTest("the window fits the output: sized for its monitor, title bar counted"):
            [(_, _, visible)] = [t for t in toplevels() if t[0] == harness.WINDOW_TITLE]
            self.assertIsNotNone(visible)
            left, top, right, bottom = visible
            self.assertLessEqual((right - left, bottom - top), OUTPUT, "visible window %s on %s" % (visible, OUTPUT))
            self.assertEqual(right - left, OUTPUT[0], "the asked-for 1440 wide, held to the output's width")

        with self.subTest("a link the page opens reaches the default browser"):
            harness.wait_until(lambda: sandbox.opened(), 15, "the default URL handler")
            self.assertEqual(sandbox.opened(), [LINK])

        with self.subTest("the session's end closes it with 0"):
            self.assertTrue(shell.running(), "the shell still runs")
            shell.process.send_signal(signal.SIGTERM)
            self.assertEqual(shell.process.wait(15), 0)


if __name__ == "__main__":
    unittest.main()
