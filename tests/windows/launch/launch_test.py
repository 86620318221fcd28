"""The Windows program's launch under Wine, with a stand-in WebView2 runtime.

The stand-in (standin_webview2.cpp) takes the place of Microsoft's runtime: it is
registered under the runtime's EdgeUpdate client key, or stands beside the program as
WebView2Loader.dll, and it writes every call the window shell makes to a JSON-lines log.
The stand-in web application (tools/standin/server.py) serves the version endpoint that
the program polls through WinHTTP every 2 s in this build.

Run by ctest (tests/windows/launch/CMakeLists.txt) on an X display with a window
manager (scripts/xvfb-session.sh).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import wine_harness  # noqa: E402  (tests/windows/wine_harness.py)

# The origin that the stand-in web application serves, on a port the system picks
# when it starts; the program (a test build) takes it from LARKSPAN_TEST_APP_ORIGIN.
ORIGIN = None
ENTRY_URL = None
RUNTIME_KEY = r"HKCU\SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_VERSION = "120.0.2210.91"
RUNTIME_LOCATION = r"C:\standin-runtime\Application"
WS_OVERLAPPEDWINDOW = 0x00CF0000
WS_VISIBLE = 0x10000000
START_FAILURE_TEXT = ("Không thể khởi tạo Microsoft Edge WebView2.\n\n"
                      "Bạn có muốn mở trang tải WebView2 Runtime từ Microsoft để khắc phục không?")
# Upper bounds of the waits; every loop below ends by them.
WINDOW_TIMEOUT = 30
EXIT_TIMEOUT = 30


def environment_path(name):
    path = os.environ.get(name)
    if not path or not os.path.exists(path):
        raise unittest.SkipTest("%s is not set to a built file (run through ctest)" % name)
    return path


class StandinServer:
    """The stand-in web application on a free loopback port, for the whole module; it
    sets ORIGIN and ENTRY_URL."""

    def __init__(self, folder):
        global ORIGIN, ENTRY_URL
        script = environment_path("LARKSPAN_STANDIN_SERVER")
        self.log = os.path.join(folder, "server.log")
        self.output = open(self.log, "wb")
        self.process = subprocess.Popen([sys.executable, script, "--port", "0", "--host", "127.0.0.1"],
                                        stdout=self.output, stderr=subprocess.STDOUT)
        port = wine_harness.wait_until(lambda: self.process.poll() is not None or self.listening_port(), 20)
        if not port or self.process.poll() is not None:
            self.stop()
            raise RuntimeError("the stand-in web application did not start")
        ORIGIN = "http://127.0.0.1:%d" % port
        ENTRY_URL = ORIGIN + "/?source=windows-exe&wv=1&splash=native"
        if not self.healthy():
            self.stop()
            raise RuntimeError("the stand-in web application does not answer on port %d" % port)

    def listening_port(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", f.read())
        return int(found.group(1)) if found else None

    def healthy(self):
        try:
            with urllib.request.urlopen(ORIGIN + "/api/health", timeout=2) as answer:
                return answer.status == 200
        except OSError:
            return False

    def post(self, path, value):
        request = urllib.request.Request(ORIGIN + path, data=json.dumps(value).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as answer:
            answer.read()

    def reset(self):
        self.post("/__control/reset", {})

    def version_requests(self):
        """The server's clock and the query of each request of the version endpoint."""
        with urllib.request.urlopen(ORIGIN + "/__control/log", timeout=5) as answer:
            log = json.load(answer)
        return [(round(e["time"], 2), e["query"]) for e in log if e["path"] == "/api/app/version"]

    def clock(self):
        with urllib.request.urlopen(ORIGIN + "/__control/clock", timeout=5) as answer:
            return json.load(answer)["time"]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.output.close()


def decode_wine_text(quoted):
    """The text of a wide string as Wine's traces print it: L"..." with C escapes and
    \\xxxx for every other character."""
    out = []
    i = 0
    while i < len(quoted):
        c = quoted[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = quoted[i + 1]
        if re.match(r"[0-9a-fA-F]{4}", quoted[i + 1:i + 5]):
            out.append(chr(int(quoted[i + 1:i + 5], 16)))
            i += 5
        else:
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(nxt, nxt))
            i += 2
    return "".join(out)


def message_box_texts(stderr):
    """The texts of the message boxes the process showed, from Wine's msgbox trace."""
    text = stderr.decode("utf-8", errors="replace")
    return [decode_wine_text(m) for m in re.findall(r'trace:msgbox:MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"', text)]


class Environment:
    """The Wine prefix with the stand-in runtime installed, the stand-in web application
    and a folder for the module's files. Made once for the module."""

    def __init__(self):
        self.exe = environment_path("LARKSPAN_EXE")
        self.standin = environment_path("LARKSPAN_STANDIN_WEBVIEW2")
        self.folder = tempfile.mkdtemp(prefix="larkspan-launch-")
        self.wine = wine_harness.WinePrefix.from_environment("launch")
        self.wine.boot()
        runtime = self.wine.unix_path(RUNTIME_LOCATION + "\\" + RUNTIME_VERSION + r"\EBWebView\x64")
        os.makedirs(runtime, exist_ok=True)
        shutil.copy(self.standin, os.path.join(runtime, "EmbeddedBrowserWebView.dll"))
        self.wine.reg_delete(RUNTIME_KEY)
        self.wine.reg_add(RUNTIME_KEY, "pv", RUNTIME_VERSION)
        self.wine.reg_add(RUNTIME_KEY, "location", RUNTIME_LOCATION)
        self.browser = wine_harness.BrowserRecorder(self.wine, self.folder)
        self.server = StandinServer(self.folder)

    def close(self):
        self.server.stop()
        self.wine.kill()
        self.wine.reg_delete(RUNTIME_KEY)
        shutil.rmtree(self.folder, ignore_errors=True)

    def install_program(self, name, with_loader):
        """The program copied into its own folder of C:, with the stand-in as
        WebView2Loader.dll beside it or without."""
        folder = self.wine.drive_c(name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(self.exe, os.path.join(folder, "Larkspan.exe"))
        if with_loader:
            shutil.copy(self.standin, os.path.join(folder, "WebView2Loader.dll"))
        return "C:\\" + name + "\\Larkspan.exe"


ENV = None


def setUpModule():
    global ENV
    ENV = Environment()


def tearDownModule():
    if ENV is not None:
        ENV.close()


class Run:
    """One run of the program under the stand-in runtime."""

    def __init__(self, program, name, splash_ms=None, fail=None):
        self.log = os.path.join(ENV.folder, name + ".jsonl")
        if os.path.exists(self.log):
            os.remove(self.log)
        env = {
            "LARKSPAN_STANDIN_LOG": wine_harness.windows_path(self.log),
            "LARKSPAN_STANDIN_SPLASH_MS": None if splash_ms is None else str(splash_ms),
            "LARKSPAN_STANDIN_FAIL": fail,
            # The message boxes' texts, from Wine's own trace of them.
            "WINEDEBUG": "-all,trace+msgbox",
            "LARKSPAN_TEST_APP_ORIGIN": ORIGIN,
        }
        self.process = ENV.wine.start([program], env=env)
        self.stderr = b""

    def records(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def calls(self, name):
        return [r for r in self.records() if r["call"] == name]

    def index(self, predicate):
        return next(i for i, r in enumerate(self.records()) if predicate(r))

    def wait_for_call(self, name, timeout, count=1):
        found = wine_harness.wait_until(lambda: len(self.calls(name)) >= count, timeout)
        if not found:
            raise AssertionError("the shell did not call %s within %s s" % (name, timeout))
        return self.calls(name)[count - 1]

    def main_window(self):
        """The program's window: of the windows titled Larkspan, the one of 1440 px outer width."""
        for window in wine_harness.find_windows("^Larkspan$"):
            if window_size(window)[0] >= 1400:
                return window
        return None

    def box(self, timeout=WINDOW_TIMEOUT):
        """The message box: a window titled Larkspan smaller than the program's window."""
        def find():
            for window in wine_harness.find_windows("^Larkspan$"):
                if window_size(window)[0] < 1000:
                    return window
            return None
        box = wine_harness.wait_until(find, timeout, interval=0.2)
        if box is None:
            raise AssertionError("no message box appeared within %s s" % timeout)
        return box

    def close_window(self):
        window = self.main_window()
        if window is not None:
            subprocess.run(["wmctrl", "-i", "-c", hex(window)], timeout=10)

    def finish(self, timeout=EXIT_TIMEOUT):
        """Waits for the end of the process; its exit status."""
        try:
            _, self.stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, self.stderr = self.process.communicate()
            raise AssertionError("the program did not end within %s s" % timeout)
        return self.process.returncode

    def stop(self):
        if self.process.poll() is None:
            self.close_window()
            try:
                self.finish(10)
            except AssertionError:
                ENV.wine.kill()


def window_size(window):
    result = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, text=True, timeout=10)
    width = re.search(r"Width: (\d+)", result.stdout)
    height = re.search(r"Height: (\d+)", result.stdout)
    return (int(width.group(1)), int(height.group(1))) if width and height else (0, 0)


class RegisteredRuntimeStart(unittest.TestCase):
    """An ordinary start on the registered runtime: the splash page posts its completion
    message 300 ms after it was loaded."""

    @classmethod
    def setUpClass(cls):
        ENV.server.reset()
        cls.run_ = Run(ENV.install_program("larkspan-registered", with_loader=False), "registered", splash_ms=300)
        splash = cls.run_.wait_for_call("NavigateToString", WINDOW_TIMEOUT)
        # Past the fallback timer's four seconds, which must find the hand-off done.
        time.sleep(max(0.0, splash["wall"] + 5.0 - time.time()))

    @classmethod
    def tearDownClass(cls):
        cls.run_.stop()

    def test_environment_created_on_the_registered_runtime(self):
        run = self.run_
        self.assertEqual(run.calls("CreateCoreWebView2EnvironmentWithOptions"), [])
        [start] = run.calls("CreateWebViewEnvironmentWithOptionsInternal")
        self.assertEqual(start["runtimeType"], 0, "an installed runtime")
        self.assertFalse(start["options"], "no environment options")
        self.assertTrue(start["userDataFolder"].endswith("\\Larkspan\\WebView2"), start["userDataFolder"])
        self.assertTrue(os.path.isdir(ENV.wine.unix_path(start["userDataFolder"])))

    def test_window_shown_centred_before_the_browser_exists(self):
        [create] = self.run_.calls("CreateCoreWebView2Controller")
        host = create["host"]
        self.assertEqual(host["title"], "Larkspan")
        self.assertEqual(host["style"] & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW,
                         "caption, system menu, sizing frame, minimise and maximise boxes")
        self.assertTrue(host["visible"])
        self.assertEqual(host["parent"], 0)
        left, top, right, bottom = host["rect"]
        self.assertEqual((right - left, bottom - top), (1440, 900), "outer size at creation")
        screen_width, screen_height = host["screen"]
        self.assertEqual((left, top), ((screen_width - 1440) // 2, (screen_height - 900) // 2))
        self.assertEqual(host["classBrush"], 0, "no class brush before the dark styling")
        self.assertTrue(host["classIcon"] and host["classIconSmall"], "icon resource 1, large and small")

    def test_developer_tools_and_context_menus_off(self):
        run = self.run_
        self.assertEqual([c["value"] for c in run.calls("put_AreDevToolsEnabled")], [False])
        self.assertEqual([c["value"] for c in run.calls("put_AreDefaultContextMenusEnabled")], [False])
        splash = run.index(lambda r: r["call"] == "NavigateToString")
        self.assertLess(run.index(lambda r: r["call"] == "put_AreDevToolsEnabled"), splash)

    def test_bindings_and_init_script_registered_before_the_splash_page(self):
        run = self.run_
        records = run.records()
        scripts = [(i, r["script"]) for i, r in enumerate(records)
                   if r["call"] == "AddScriptToExecuteOnDocumentCreated"]
        splash = run.index(lambda r: r["call"] == "NavigateToString")

        def position(marker):
            return next(i for i, script in scripts if marker in script)

        open_external = position('"teskOpenExternal"')
        init_script = position("__lkDesktopInit")
        splash_complete = position('"teskSplashComplete"')
        self.assertLess(open_external, init_script)
        self.assertLess(init_script, splash_complete)
        self.assertLess(splash_complete, splash)
        self.assertEqual(len(scripts), 3)
        for _, script in scripts:
            if "teskOpenExternal" in script or "teskSplashComplete" in script:
                self.assertIn("window.chrome.webview.postMessage", script)
        self.assertEqual(len(run.calls("add_WebMessageReceived")), 1)
        self.assertNotIn("__TESK_ORIGIN__", records[splash]["html"])
        self.assertIn(ORIGIN + "/api/health", records[splash]["html"])

    def test_browser_fills_the_client_area_of_1440_by_900(self):
        run = self.run_
        records = run.records()
        splash = run.index(lambda r: r["call"] == "NavigateToString")
        bounds = [r for r in records[:splash] if r["call"] == "put_Bounds"]
        self.assertTrue(bounds)
        self.assertEqual(bounds[-1]["bounds"], [0, 0, 1440, 900])
        self.assertEqual(bounds[-1]["host"]["client"], [1440, 900])
        for call in run.calls("put_Bounds"):
            client_width, client_height = call["host"]["client"]
            self.assertEqual(call["bounds"], [0, 0, client_width, client_height])

    def test_minimum_track_size_is_1024_by_680_outer(self):
        splash = self.run_.calls("NavigateToString")[0]
        self.assertEqual(splash["host"]["minTrack"], [1024, 680])

    def test_focus_moved_into_the_browser_once_ready(self):
        run = self.run_
        ready = run.index(lambda r: r["call"] == "controllerCompleted")
        focus = [i for i, r in enumerate(run.records()) if r["call"] == "MoveFocus"]
        self.assertTrue(focus and focus[0] > ready)
        self.assertEqual({r["reason"] for r in run.calls("MoveFocus")}, {0}, "programmatic")

    def test_one_hand_off_after_the_completion_message(self):
        run = self.run_
        [message] = run.calls("postWebMessage")
        [navigate] = run.calls("Navigate")
        self.assertEqual(navigate["uri"], ENTRY_URL)
        splash = run.calls("NavigateToString")[0]
        self.assertGreater(navigate["t"], message["t"])
        self.assertLess(navigate["t"] - splash["t"], 3.0, "the page's call, not the fallback timer")
        # The page's promise is settled after the navigation task.
        settles = [i for i, r in enumerate(run.records())
                   if r["call"] == "ExecuteScript" and "settle(1, true" in r["script"]]
        self.assertEqual(len(settles), 1)
        self.assertGreater(settles[0], run.index(lambda r: r["call"] == "Navigate"))

    def test_web_build_change_reloads_the_page(self):
        run = self.run_
        # The first build id seen is the baseline. Two checks must have fetched w1 (the
        # second starts only once the first has returned) before the build changes.
        fetched_w1 = wine_harness.wait_until(lambda: len({q for _, q in ENV.server.version_requests()}) >= 2, 15)
        self.assertTrue(fetched_w1, "the program did not poll: %r" % ENV.server.version_requests())
        ENV.server.post("/__control/version", {"webBuildId": "w2", "exeVersionCode": 1, "minExeVersionCode": 1,
                                               "exeVersionName": "1.0.0", "exeAvailable": False, "exeUrl": "",
                                               "forceUpdate": False})
        changed = ENV.server.clock()
        reloads = wine_harness.wait_until(
            lambda: [r for r in run.calls("ExecuteScript") if r["script"] == "window.location.reload();"], 15)
        self.assertTrue(reloads, "no reload within 15 s of the change at %.2f; version requests: %r"
                        % (changed, ENV.server.version_requests()))
        time.sleep(4.5)  # two more polls of the same build
        self.assertEqual(len([r for r in run.calls("ExecuteScript") if r["script"] == "window.location.reload();"]),
                         1)

    def test_every_call_on_the_ui_thread_and_none_unexpected(self):
        records = self.run_.records()
        self.assertEqual(len({r["thread"] for r in records}), 1)
        self.assertEqual([r["call"] for r in records if r.get("unexpected")], [])


class LoaderBesideTheProgram(unittest.TestCase):
    """WebView2Loader.dll beside the program is used before the registered runtime; the
    splash page never calls, so the fallback timer hands off."""

    @classmethod
    def setUpClass(cls):
        ENV.server.reset()
        cls.run_ = Run(ENV.install_program("larkspan-loader", with_loader=True), "loader")
        splash = cls.run_.wait_for_call("NavigateToString", WINDOW_TIMEOUT)
        time.sleep(max(0.0, splash["wall"] + 6.0 - time.time()))

    @classmethod
    def tearDownClass(cls):
        cls.run_.stop()

    def test_loader_entry_point_called_with_the_data_folder_only(self):
        run = self.run_
        self.assertEqual(run.calls("CreateWebViewEnvironmentWithOptionsInternal"), [])
        [start] = run.calls("CreateCoreWebView2EnvironmentWithOptions")
        self.assertIsNone(start["browserExecutableFolder"])
        self.assertFalse(start["options"])
        self.assertTrue(start["userDataFolder"].endswith("\\Larkspan\\WebView2"))

    def test_fallback_timer_hands_off_after_four_seconds(self):
        run = self.run_
        self.assertEqual(run.calls("postWebMessage"), [])
        [navigate] = run.calls("Navigate")
        self.assertEqual(navigate["uri"], ENTRY_URL)
        delay = navigate["t"] - run.calls("NavigateToString")[0]["t"]
        self.assertGreaterEqual(delay, 3.9)
        self.assertLess(delay, 5.5)


class OfferBoxHoldsQueuedTasks(unittest.TestCase):
    """The first version check offers a newer build: its box is open when the fallback
    timer queues the hand-off, which runs only once the box is answered."""

    def test_hand_off_waits_for_the_answer_and_yes_opens_the_trimmed_address(self):
        ENV.server.reset()
        ENV.server.post("/__control/version", {"webBuildId": "w1", "exeVersionCode": 2, "minExeVersionCode": 2,
                                               "exeVersionName": "2.0.0", "exeAvailable": True,
                                               "exeUrl": "  " + ORIGIN + "/download/Larkspan-v2.exe \n",
                                               "forceUpdate": False})
        urls_before = len(ENV.browser.urls())
        run = Run(ENV.install_program("larkspan-offer", with_loader=False), "offer")
        try:
            splash = run.wait_for_call("NavigateToString", WINDOW_TIMEOUT)
            box = run.box()
            time.sleep(max(0.0, splash["wall"] + 5.5 - time.time()))
            self.assertEqual(run.calls("Navigate"), [], "the hand-off ran while the box was open")
            answered = time.time()
            wine_harness.press(box, "Return")
            navigate = run.wait_for_call("Navigate", 10)
            self.assertEqual(navigate["uri"], ENTRY_URL)
            self.assertGreaterEqual(navigate["wall"], answered)
            urls = ENV.browser.wait_for_urls(urls_before + 1)
            self.assertEqual(urls[urls_before:], [ORIGIN + "/download/Larkspan-v2.exe"])
            run.close_window()
            self.assertEqual(run.finish(), 0)
            self.assertEqual(len(run.calls("Navigate")), 1)
            self.assertEqual(message_box_texts(run.stderr),
                             ["Đã có phiên bản Larkspan v2.0.0 cho Windows.\n\n"
                              "Mở trình duyệt để tải bản cập nhật ngay?"])
        finally:
            run.stop()


class BrowserStartFailure(unittest.TestCase):
    """A runtime that cannot start the browser, at once or later: createWindow gives
    none, the window is gone and the start-failure box asks; exit status 0."""

    def test_start_failure_box_at_each_stage(self):
        for stage, last_call in (("start", "CreateWebViewEnvironmentWithOptionsInternal"),
                                 ("environment", "environmentCompleted"),
                                 ("controller", "controllerCompleted")):
            with self.subTest(stage=stage):
                ENV.server.reset()
                urls_before = len(ENV.browser.urls())
                run = Run(ENV.install_program("larkspan-failure", with_loader=False), "failure-" + stage,
                          fail=stage)
                try:
                    box = run.box()
                    self.assertEqual(wine_harness.find_windows("^Larkspan$"), [box], "the program's window is gone")
                    wine_harness.press(box, "Tab", "Return")  # No
                    self.assertEqual(run.finish(), 0)
                    self.assertEqual(message_box_texts(run.stderr), [START_FAILURE_TEXT])
                    calls = [r["call"] for r in run.records()]
                    self.assertEqual(calls[-1], last_call)
                    self.assertNotIn("NavigateToString", calls)
                    self.assertEqual(len(ENV.browser.urls()), urls_before, "No opens nothing")
                finally:
                    run.stop()


if __name__ == "__main__":
    unittest.main()
