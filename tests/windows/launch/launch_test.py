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
import authenticode  # noqa: E402  (tests/windows/authenticode.py)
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
# The document scripts the program gives every browser: the teskOpenExternal binding,
# the init script, the teskSplashComplete binding.
DOCUMENT_SCRIPTS = 4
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
        # The program runs a loader beside it only with Microsoft's signature.
        self.signed_standin = authenticode.Signer(os.path.join(self.folder, "certificates")).sign(
            self.standin, os.path.join(self.folder, "WebView2Loader.dll"))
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
        """The program copied into its own folder of C:, with the stand-in, signed as
        Microsoft's, as WebView2Loader.dll beside it or without."""
        folder = self.wine.drive_c(name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(self.exe, os.path.join(folder, "Larkspan.exe"))
        if with_loader:
            shutil.copy(self.signed_standin, os.path.join(folder, "WebView2Loader.dll"))
        return "C:\\" + name + "\\Larkspan.exe"


ENV = None


def setUpModule():
    global ENV
    ENV = Environment()


def tearDownModule():
    if ENV is not None:
        ENV.close()


def placement_file():
    """Where the program keeps its window's place from one run to the next."""
    return os.path.join(ENV.wine.user_folder(), "AppData", "Local", "Larkspan", "WebView2", "window-placement")


def forget_placement():
    """Every run starts at the first placement unless it asks for the one kept."""
    if os.path.exists(placement_file()):
        os.remove(placement_file())


class Run:
    """One run of the program under the stand-in runtime (at the first placement unless
    keep_placement)."""

    def __init__(self, program, name, splash_ms=None, fail=None, extra_env=None, args=(), keep_placement=False):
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
        env.update(extra_env or {})
        if not keep_placement:
            forget_placement()
        self.process = ENV.wine.start([program] + list(args), env=env)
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
            size = window_size(window)
            if size is not None and size[0] >= 1400:
                return window
        return None

    def box(self, timeout=WINDOW_TIMEOUT):
        """The message box: a window titled Larkspan smaller than the program's window."""
        def find():
            for window in wine_harness.find_windows("^Larkspan$"):
                size = window_size(window)
                if size is not None and size[0] < 1000:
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
    """The window's (width, height), or None when it went before xwininfo could read it:
    a window on its way out is neither the program's window nor a box."""
    result = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, timeout=10)
    width = re.search(r"Width: (\d+)", result.stdout)
    height = re.search(r"Height: (\d+)", result.stdout)
    return (int(width.group(1)), int(height.group(1))) if width and height else None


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

    def test_the_log_in_local_app_data_with_the_start_line(self):
        # The data folder is %LOCALAPPDATA%\\Larkspan\\WebView2; the log sits beside it.
        [start] = self.run_.calls("CreateWebViewEnvironmentWithOptionsInternal")
        folder = start["userDataFolder"].rsplit("\\", 1)[0]
        local = ENV.wine.run(["cmd", "/c", "echo", "%LOCALAPPDATA%"]).stdout.decode(errors="replace").strip()
        self.assertEqual(folder.lower(), (local + "\\Larkspan").lower())
        log = ENV.wine.unix_path(folder + "\\larkspan.log")
        found = wine_harness.wait_until(lambda: os.path.exists(log) and " info start: " in open(log, "rb").read().decode(), 10)
        self.assertTrue(found, "no start line in " + log)
        with open(log, encoding="utf-8") as f:
            starts = [line.rstrip("\n") for line in f if " info start: Larkspan " in line]
        pattern = (r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z info start: Larkspan \d+\.\d+\.\d+ \(version code \d+\) "
                   r"on Windows \d+\.\d+\.\d+, WebView2 Runtime %s in %s; application %s$"
                   % (re.escape(RUNTIME_VERSION), re.escape(RUNTIME_LOCATION), re.escape(ORIGIN)))
        self.assertTrue(any(re.match(pattern, line) for line in starts), starts)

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
        notification_script = position("requestPermission")
        splash_complete = position('"teskSplashComplete"')
        self.assertLess(open_external, init_script)
        self.assertLess(init_script, notification_script)
        self.assertLess(notification_script, splash_complete)
        self.assertLess(splash_complete, splash)
        self.assertEqual(len(scripts), DOCUMENT_SCRIPTS)
        for _, script in scripts:
            if "teskOpenExternal" in script or "teskSplashComplete" in script:
                self.assertIn("window.chrome.webview.postMessage", script)
        self.assertEqual(len(run.calls("add_WebMessageReceived")), 1)
        self.assertNotIn("__TESK_ORIGIN__", records[splash]["html"])
        # The warm-up request takes the preconnect link's origin, the one the page's policy allows.
        self.assertIn('<link rel="preconnect" href="%s">' % ORIGIN, records[splash]["html"])
        self.assertIn("connect-src %s;" % ORIGIN, records[splash]["html"])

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

    def test_every_registration_completed_before_the_first_navigation(self):
        # The stand-in answers each registration 200 ms late.
        records = self.run_.records()
        splash = self.run_.index(lambda r: r["call"] == "NavigateToString")
        before = [r["call"] for r in records[:splash]]
        self.assertEqual(before.count("AddScriptToExecuteOnDocumentCreated"), DOCUMENT_SCRIPTS)
        self.assertEqual(before.count("addScriptCompleted"), DOCUMENT_SCRIPTS)
        self.assertTrue(all(r["handler"] for r in self.run_.calls("AddScriptToExecuteOnDocumentCreated")))

    def test_every_call_on_the_ui_thread_and_none_unexpected(self):
        records = self.run_.records()
        self.assertEqual(len({r["thread"] for r in records}), 1)
        self.assertEqual([r["call"] for r in records if r.get("unexpected")], [])


def point_registration_at(location):
    """The registered runtime's "location"; RUNTIME_LOCATION is the stand-in's."""
    ENV.wine.reg_import(values=[(RUNTIME_KEY, "location", location)])


# A registration whose runtime is not there: the key and its version, no DLL behind it.
NO_RUNTIME_LOCATION = r"C:\no-runtime-here\Application"


class LoaderBesideTheProgram(unittest.TestCase):
    """WebView2Loader.dll beside the program is used when the registered runtime's own
    route finds no usable runtime; the splash page never calls, so the fallback timer
    hands off."""

    @classmethod
    def setUpClass(cls):
        ENV.server.reset()
        point_registration_at(NO_RUNTIME_LOCATION)
        cls.run_ = Run(ENV.install_program("larkspan-loader", with_loader=True), "loader")
        splash = cls.run_.wait_for_call("NavigateToString", WINDOW_TIMEOUT)
        time.sleep(max(0.0, splash["wall"] + 6.0 - time.time()))

    @classmethod
    def tearDownClass(cls):
        cls.run_.stop()
        point_registration_at(RUNTIME_LOCATION)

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


class PlantedLibraries(unittest.TestCase):
    """DLLs beside the program under the names of libraries it uses: the dwmapi stand-in,
    and a winhttp.dll and a WebView2Loader.dll that record being loaded. Wine is told to
    prefer a native DLL for each, as Windows would take one beside the program."""

    OVERRIDES = r"HKCU\Software\Wine\AppDefaults\Larkspan.exe"

    @classmethod
    def setUpClass(cls):
        folder = ENV.wine.drive_c("larkspan-planted")
        cls.program = ENV.install_program("larkspan-planted", with_loader=False)
        for variable in ("LARKSPAN_STANDIN_DWMAPI", "LARKSPAN_PLANTED_WINHTTP", "LARKSPAN_PLANTED_WEBVIEW2_LOADER"):
            shutil.copy(environment_path(variable), folder)
        ENV.wine.reg_import(values=[(cls.OVERRIDES + r"\DllOverrides", name, "native,builtin")
                                    for name in ("dwmapi", "winhttp", "webview2loader")])
        cls.planted_log = os.path.join(ENV.folder, "planted.log")
        cls.dwm_log = os.path.join(ENV.folder, "planted-dwm.log")

    @classmethod
    def tearDownClass(cls):
        ENV.wine.reg_delete(cls.OVERRIDES)

    def setUp(self):
        for log in (self.planted_log, self.dwm_log):
            if os.path.exists(log):
                os.remove(log)
        ENV.server.reset()

    def tearDown(self):
        point_registration_at(RUNTIME_LOCATION)

    def start(self, name):
        return Run(self.program, name, splash_ms=300, extra_env={
            "LARKSPAN_PLANTED_LOG": wine_harness.windows_path(self.planted_log),
            "LARKSPAN_DWM_LOG": wine_harness.windows_path(self.dwm_log)})

    def loaded(self):
        if not os.path.exists(self.planted_log):
            return []
        with open(self.planted_log, encoding="utf-8") as f:
            return [os.path.basename(line.strip().replace("\\", "/")).lower() for line in f if line.strip()]

    def test_none_is_loaded_while_the_registered_runtime_is_usable(self):
        run = self.start("planted")
        try:
            run.wait_for_call("Navigate", WINDOW_TIMEOUT)
            polled = wine_harness.wait_until(lambda: len(ENV.server.version_requests()) >= 2, 15)
            self.assertTrue(polled, "the program did not check for a version through WinHTTP")
            run.close_window()
            self.assertEqual(run.finish(), 0)
        finally:
            run.stop()
        self.assertEqual(len(run.calls("CreateWebViewEnvironmentWithOptionsInternal")), 1, "the registered runtime")
        self.assertEqual(self.loaded(), [])
        self.assertFalse(os.path.exists(self.dwm_log), "the dwmapi.dll beside the program was called")

    def test_the_unsigned_loader_beside_the_program_is_never_loaded(self):
        # The same planted files, the registration's runtime gone: the loader beside the
        # program, unsigned, is refused before it is loaded (the start-failure prompt).
        point_registration_at(NO_RUNTIME_LOCATION)
        run = self.start("planted-no-runtime")
        try:
            box = run.box()
            wine_harness.press(box, "Tab", "Return")  # No
            self.assertEqual(run.finish(), 0)
        finally:
            run.stop()
        self.assertEqual(message_box_texts(run.stderr), [START_FAILURE_TEXT])
        self.assertEqual(self.loaded(), [])


class EnvironmentInterface(unittest.TestCase):
    def test_an_environment_that_refuses_the_declared_interface_gives_the_start_failure_box(self):
        ENV.server.reset()
        run = Run(ENV.install_program("larkspan-failure", with_loader=False), "failure-interface", fail="interface")
        try:
            box = run.box()
            wine_harness.press(box, "Tab", "Return")  # No
            self.assertEqual(run.finish(), 0)
        finally:
            run.stop()
        self.assertEqual(message_box_texts(run.stderr), [START_FAILURE_TEXT])
        calls = [r["call"] for r in run.records()]
        self.assertEqual(calls[-2:], ["environmentCompleted", "QueryInterface"])
        self.assertNotIn("CreateCoreWebView2Controller", calls)


class FixedVersionRuntime(unittest.TestCase):
    """WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names a fixed-version runtime's folder, with no
    registration at all: the program starts on the runtime in that folder."""

    FOLDER = r"C:\standin-fixed-runtime"

    def test_started_on_the_runtime_in_the_named_folder(self):
        runtime = ENV.wine.unix_path(self.FOLDER + r"\EBWebView\x64")
        os.makedirs(runtime, exist_ok=True)
        shutil.copy(ENV.standin, os.path.join(runtime, "EmbeddedBrowserWebView.dll"))
        ENV.server.reset()
        ENV.wine.reg_delete(RUNTIME_KEY)
        try:
            run = Run(ENV.install_program("larkspan-fixed", with_loader=False), "fixed", splash_ms=300,
                      extra_env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": self.FOLDER})
            try:
                navigate = run.wait_for_call("Navigate", WINDOW_TIMEOUT)
                run.close_window()
                self.assertEqual(run.finish(), 0)
            finally:
                run.stop()
        finally:
            ENV.wine.reg_add(RUNTIME_KEY, "pv", RUNTIME_VERSION)
            ENV.wine.reg_add(RUNTIME_KEY, "location", RUNTIME_LOCATION)
        self.assertEqual(navigate["uri"], ENTRY_URL)
        self.assertEqual(run.calls("CreateCoreWebView2EnvironmentWithOptions"), [])
        [start] = run.calls("CreateWebViewEnvironmentWithOptionsInternal")
        self.assertEqual(start["runtimeType"], 1, "a runtime at a folder of its own")
        self.assertTrue(start["userDataFolder"].endswith("\\Larkspan\\WebView2"), start["userDataFolder"])
        self.assertEqual(message_box_texts(run.stderr), [])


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


class StartUpEnds(unittest.TestCase):
    """A runtime that never answers the environment's creation: the user may close the
    window, which ends the program quietly, or the start-up limit (3 s in this test,
    set through the test build's LARKSPAN_TEST_START_LIMIT_MS) ends the wait with the
    start-failure box."""

    def start(self, name, limit_ms):
        ENV.server.reset()
        run = Run(ENV.install_program("larkspan-silent", with_loader=False), name, fail="silent",
                  extra_env={"LARKSPAN_TEST_START_LIMIT_MS": str(limit_ms)})
        self.addCleanup(run.stop)
        return run

    def test_a_window_closed_while_the_browser_starts_ends_quietly_with_0(self):
        run = self.start("silent-closed", 60000)
        run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal", WINDOW_TIMEOUT)
        self.assertIsNotNone(wine_harness.wait_until(run.main_window, WINDOW_TIMEOUT, interval=0.2))
        run.close_window()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(message_box_texts(run.stderr), [], "no start-failure box")

    def test_a_runtime_that_never_answers_gives_the_start_failure_box_at_the_limit(self):
        run = self.start("silent-limit", 3000)
        started = run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal", WINDOW_TIMEOUT)
        box = run.box()
        self.assertGreaterEqual(time.time() - started["wall"], 2.9, "the box came before the limit")
        self.assertEqual(wine_harness.find_windows("^Larkspan$"), [box], "the program's window is gone")
        wine_harness.press(box, "Tab", "Return")  # No
        self.assertEqual(run.finish(), 0)
        self.assertEqual(message_box_texts(run.stderr), [START_FAILURE_TEXT])
        self.assertEqual(run.records()[-1]["call"], "CreateWebViewEnvironmentWithOptionsInternal")


class FaultRun(Run):
    """A run whose stand-in runtime reports a fault of the page (LARKSPAN_STANDIN_FAULT)."""

    def __init__(self, program, name, fault, fail=None, extra_env=None):
        self.log = os.path.join(ENV.folder, name + ".jsonl")
        if os.path.exists(self.log):
            os.remove(self.log)
        env = {
            "LARKSPAN_STANDIN_LOG": wine_harness.windows_path(self.log),
            "LARKSPAN_STANDIN_SPLASH_MS": "300",
            "LARKSPAN_STANDIN_FAIL": fail,
            "LARKSPAN_STANDIN_FAULT": fault,
            "WINEDEBUG": "-all,trace+msgbox",
            "LARKSPAN_TEST_APP_ORIGIN": ORIGIN,
        }
        env.update(extra_env or {})
        forget_placement()
        self.process = ENV.wine.start([program], env=env)
        self.stderr = b""

    def entry_navigations(self):
        return [r for r in self.calls("Navigate") if r["uri"] == ENTRY_URL]

    def unexpected(self):
        """The calls the stand-in found wrong: a method it does not expect, a use of an
        object after its last reference, a navigation from inside NavigationStarting."""
        return [r for r in self.records() if r.get("unexpected")]

    def wait_entry_navigation(self, count, timeout):
        found = wine_harness.wait_until(lambda: len(self.entry_navigations()) >= count, timeout)
        if not found:
            raise AssertionError("fewer than %d navigations to the entry URL within %s s" % (count, timeout))
        return self.entry_navigations()[count - 1]


PERMISSION_QUESTIONS = [
    "Larkspan muốn sử dụng một tính năng khác của máy tính.\n\nCho phép?",  # unknown, then other sensors
    "Larkspan muốn sử dụng micrô của máy tính.\n\nCho phép?",
    "Larkspan muốn sử dụng camera của máy tính.\n\nCho phép?",
    "Larkspan muốn biết vị trí của máy tính.\n\nCho phép?",
    "Larkspan muốn đọc nội dung đã sao chép trên máy tính.\n\nCho phép?",
]
NOTIFICATIONS_KIND = 4
ALLOW, DENY = 1, 2


class PermissionRequests(unittest.TestCase):
    """PermissionRequested of every kind from the page's origin and from another site's:
    the application's notifications allowed inside the event, every other kind asked
    once (both "other" kinds share one question) and held with a deferral meanwhile,
    the other site denied inside the event without a box."""

    def test_each_kind_from_both_origins(self):
        ENV.server.reset()
        run = FaultRun(ENV.install_program("larkspan-permissions", with_loader=False), "permissions", "permissions")
        self.addCleanup(run.stop)
        run.wait_for_call("raisePermissionRequested", WINDOW_TIMEOUT, count=14)
        boxes = 0
        deadline = time.monotonic() + 60
        while len(run.calls("permissionAnswered")) < 14 and time.monotonic() < deadline and boxes < 10:
            box = run.box(10)
            wine_harness.press(box, "Return")
            boxes += 1
            wine_harness.wait_until(lambda: box not in wine_harness.find_windows("^Larkspan$"), 5)
        answers = {(a["uri"].startswith("https://other.example"), a["kind"]): a for a in run.calls("permissionAnswered")}
        self.assertEqual(len(answers), 14, "every request answered once")
        for kind in range(7):
            with self.subTest(kind=kind):
                own, other = answers[(False, kind)], answers[(True, kind)]
                self.assertEqual(own["state"], ALLOW, "the user's Yes, or the notifications' grant")
                self.assertEqual(own["deferred"], kind != NOTIFICATIONS_KIND, "held while a question may come")
                self.assertEqual(own["inEvent"], kind == NOTIFICATIONS_KIND)
                self.assertEqual((other["state"], other["deferred"], other["inEvent"]), (DENY, False, True))
        self.assertEqual(len(run.calls("permissionDeferralCompleted")), 6, "each deferral completed")
        run.close_window()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(message_box_texts(run.stderr), PERMISSION_QUESTIONS)


NOT_AVAILABLE = '"not available on this page"'
SITE_BAR = "LarkspanSiteBar"


class AnotherSite(unittest.TestCase):
    """The stand-in's page of another site (LARKSPAN_STANDIN_FAULT=foreign): a web message
    whose Source is another site's and a permission request from another site's frame
    while the application is shown, then a main-frame navigation to another site, where
    a message and the application's frame's request follow; the bar's button is pressed.
    Messages from other documents are rejected and do nothing; nothing is granted; the bar
    is a child window across the top that the browser's bounds leave free, and its button
    goes back to the application, where the bar goes."""

    def test_another_site_gets_nothing_and_a_bar_that_leads_back(self):
        ENV.server.reset()
        run = FaultRun(ENV.install_program("larkspan-foreign", with_loader=False), "foreign", "foreign")
        self.addCleanup(run.stop)
        run.wait_for_call("afterReturn", WINDOW_TIMEOUT)
        records = run.records()
        settles = [r["script"] for r in run.calls("ExecuteScript") if "settle(" in r["script"]]
        for call in (7, 8):
            with self.subTest("a message from another document", id=call):
                self.assertIn("window.__lkBridge && window.__lkBridge.settle(%d, false, %s);" % (call, NOT_AVAILABLE),
                              settles)
        self.assertEqual(len(run.entry_navigations()), 1, "the other document's teskSplashComplete handed off")

        answers = [(a["uri"].startswith(ORIGIN + "/"), a["state"], a["inEvent"]) for a in run.calls("permissionAnswered")]
        self.assertEqual(answers, [(False, DENY, True), (True, DENY, True)],
                         "another site's frame, then the application's frame in another site's page")

        shown = run.calls("afterForeignNavigation")[0]
        client_width, client_height = shown["host"]["client"]
        [bar] = [c for c in shown["children"] if c["class"] == SITE_BAR]
        self.assertTrue(bar["visible"])
        self.assertEqual(bar["text"], "https://pay.example")
        left, top, right, bar_bottom = bar["rect"]
        self.assertEqual((left, top, right), (0, 0, client_width))
        self.assertGreater(bar_bottom, 20)
        [button] = [c for c in shown["children"] if c["class"].lower() == "button"]
        self.assertEqual(button["text"], "Quay lại Larkspan")
        self.assertTrue(button["visible"])
        foreign = run.index(lambda r: r["call"] == "raiseNavigationCompleted" and r["id"] >= 3)
        bounds = [r["bounds"] for r in records[foreign:] if r["call"] == "put_Bounds"]
        self.assertEqual(bounds[0], [0, bar_bottom, client_width, client_height], "the browser under the bar")

        self.assertTrue(run.calls("pressSiteBarButton")[0]["found"])
        back = run.index(lambda r: r["call"] == "GoBack")
        self.assertEqual([r["bounds"] for r in records[back:] if r["call"] == "put_Bounds"][-1],
                         [0, 0, client_width, client_height], "the whole client area again")
        [gone] = [c for c in run.calls("afterReturn")[0]["children"] if c["class"] == SITE_BAR]
        self.assertFalse(gone["visible"])
        run.close_window()
        self.assertEqual(run.finish(), 0)


HANG_QUESTION = "Trang không phản hồi.\n\nBạn có muốn tải lại trang không?"


class PageRecovery(unittest.TestCase):
    """The recovery on WebView2's own reports: failed navigations by their web error
    status, each kind of failed process, and a step back to the spent splash page."""

    def start(self, name, fault, fail=None):
        ENV.server.reset()
        run = FaultRun(ENV.install_program("larkspan-recovery", with_loader=False), name, fault, fail)
        self.addCleanup(run.stop)
        return run

    def test_failed_navigations_by_web_error_status(self):
        # (status, the reason the connection page gives; None: the engine's outcome stands)
        cases = [
            (13, "Máy tính của bạn đang mất kết nối mạng."),      # host name not resolved
            (11, "Máy tính của bạn đang mất kết nối mạng."),      # disconnected
            (12, "Máy chủ chưa phản hồi."),                       # cannot connect
            (10, "Máy chủ chưa phản hồi."),                       # connection reset
            (7, "Máy chủ chưa phản hồi."),                        # timeout
            (2, "Không thể thiết lập kết nối an toàn tới máy chủ."),  # certificate expired
            (5, "Không thể thiết lập kết nối an toàn tới máy chủ."),  # certificate invalid
            (14, None),                                          # cancelled: a new navigation took over
            (17, None),                                          # the server asks for a sign-in
        ]
        for status, reason in cases:
            with self.subTest(status=status):
                run = self.start("recovery-status-%d" % status, "navigation:%d" % status)
                try:
                    first = run.wait_entry_navigation(1, WINDOW_TIMEOUT)
                    if reason is None:
                        time.sleep(max(0.0, first["wall"] + 3.0 - time.time()))
                        self.assertEqual(len(run.calls("NavigateToString")), 1, "only the splash page")
                        self.assertEqual(len(run.entry_navigations()), 1, "no retry")
                        continue
                    page = run.wait_for_call("NavigateToString", 10, count=2)
                    self.assertIn(reason, page["html"])
                    self.assertIn("Không thể kết nối tới máy chủ Larkspan", page["html"])
                    self.assertIn('"url":"%s"' % ENTRY_URL, page["html"], "the retry goes to the URL that failed")
                    retry = run.wait_entry_navigation(2, 10)
                    self.assertGreater(retry["t"] - page["t"], 1.5, "the first retry after 2 s")
                    self.assertLess(retry["t"] - page["t"], 3.5)
                finally:
                    run.stop()

    def test_a_dead_render_process_is_hidden_and_reloaded(self):
        run = self.start("recovery-render-exit", "process:1")
        failed = run.wait_for_call("raiseProcessFailed", WINDOW_TIMEOUT)
        reload_ = run.wait_for_call("Reload", 5)
        records = run.records()
        hidden = [i for i, r in enumerate(records) if r["call"] == "put_IsVisible" and not r["value"]]
        self.assertTrue(hidden, "the stale picture is hidden")
        self.assertLess(records.index(failed), hidden[0])
        self.assertLess(hidden[0], records.index(reload_))
        self.assertEqual(reload_["uri"], ENTRY_URL)
        shown = [r for r in records[records.index(reload_):] if r["call"] == "put_IsVisible" and r["value"]]
        wine_harness.wait_until(lambda: [r for r in run.calls("put_IsVisible") if r["value"]], 5)
        self.assertLess(reload_["t"] - failed["t"], 1.0)
        self.assertEqual(len(run.calls("Reload")), 1)
        self.assertIsNotNone(shown)

    def test_an_unresponsive_page_is_asked_about_and_yes_loads_it_in_a_new_browser(self):
        # A reload would go to the hung render process: the window gets a new browser,
        # which loads the page the application showed.
        run = self.start("recovery-unresponsive", "process:2")
        box = run.box()
        self.assertEqual(run.calls("Reload"), [])
        wine_harness.press(box, "Return")  # Yes, the default button
        navigate = run.wait_entry_navigation(2, 10)
        self.assertEqual(navigate["view"], 2, "the page loads in the new browser")
        self.assertIn(1, [r["view"] for r in run.calls("Close")], "the hung browser is closed")
        self.assertEqual(len(run.calls("CreateCoreWebView2Controller")), 2)
        self.assertEqual(run.calls("Reload"), [])
        run.close_window()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(message_box_texts(run.stderr), [HANG_QUESTION])
        self.assertEqual(run.unexpected(), [])

    def test_a_page_that_answers_again_is_asked_about_its_next_hang(self):
        # The runtime repeats its report while the page is hung and says nothing when it
        # answers again: after a No, the next hang is a new question.
        run = self.start("recovery-hangs", "hangs")
        first = run.box()
        wine_harness.press(first, "Tab", "Return")  # No
        wine_harness.wait_until(lambda: first not in wine_harness.find_windows("^Larkspan$"), 5)
        second = run.box(20)
        reports = run.calls("raiseProcessFailed")
        self.assertGreater(len(reports), 4, "the second hang's reports asked again")
        wine_harness.press(second, "Return")  # Yes
        navigate = run.wait_entry_navigation(2, 10)
        self.assertEqual(navigate["view"], 2)
        self.assertEqual(run.calls("Reload"), [])
        run.close_window()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(message_box_texts(run.stderr), [HANG_QUESTION, HANG_QUESTION])

    def test_a_reload_that_ends_without_success_shows_the_window_again(self):
        # (the reload's web error status: the server's 404 page during a deploy, a
        # reload superseded or cancelled)
        for status in (0, 14):
            with self.subTest(status=status):
                run = self.start("recovery-reload-%d" % status, "process:1,reload:%d" % status)
                try:
                    reload_ = run.wait_for_call("Reload", WINDOW_TIMEOUT)
                    completed = wine_harness.wait_until(
                        lambda: [r for r in run.calls("raiseNavigationCompleted") if r["t"] > reload_["t"]], 5)
                    self.assertTrue(completed)
                    self.assertFalse(completed[0]["success"])
                    shown = wine_harness.wait_until(
                        lambda: [r for r in run.calls("put_IsVisible") if r["value"] and r["t"] > completed[0]["t"]], 5)
                    self.assertTrue(shown, "the window stays blank")
                    self.assertEqual(len(run.calls("NavigateToString")), 1, "no connection page: the server answered")
                finally:
                    run.stop()

    def test_a_browser_that_keeps_exiting_is_made_again_three_times_then_ends(self):
        # A browser that dies at its start (a corrupt profile, an injected library) is not
        # made again for ever: after three new ones within five minutes, the start-failure
        # prompt.
        run = self.start("recovery-browser-exits", "browser-exits")
        box = run.box()
        wine_harness.press(box, "Tab", "Return")  # No
        self.assertEqual(run.finish(), 0)
        self.assertEqual(message_box_texts(run.stderr), [START_FAILURE_TEXT])
        self.assertEqual(len(run.calls("CreateWebViewEnvironmentWithOptionsInternal")), 4, "the first and three more")
        self.assertEqual(run.unexpected(), [])

    def test_minimised_the_browser_is_not_visible_and_keeps_its_bounds(self):
        run = self.start("recovery-minimise", "minimise")
        restore = run.wait_for_call("raiseRestore", WINDOW_TIMEOUT)
        wine_harness.wait_until(
            lambda: [r for r in run.calls("put_IsVisible") if r["value"] and r["t"] >= restore["t"]], 5)
        records = run.records()
        minimise = run.index(lambda r: r["call"] == "raiseMinimise")
        restored = records.index(restore)
        while_minimised = [r for r in records[minimise:restored] if r["call"] in ("put_IsVisible", "put_Bounds")]
        self.assertEqual([(r["call"], r.get("value")) for r in while_minimised], [("put_IsVisible", False)],
                         "hidden, and no 0 x 0 bounds")
        after = [r for r in records[restored:] if r["call"] == "put_IsVisible"]
        self.assertTrue(after and after[0]["value"], "visible again on restore")
        for bounds in run.calls("put_Bounds"):
            self.assertGreater(bounds["bounds"][2] - bounds["bounds"][0], 0, bounds)
        run.close_window()
        self.assertEqual(run.finish(), 0)

    def test_a_late_redirect_of_an_earlier_navigation_is_not_taken_for_the_connection_page(self):
        run = self.start("recovery-late-redirect", "navigation:13,late-redirect")
        page = run.wait_for_call("NavigateToString", WINDOW_TIMEOUT, count=2)
        self.assertIn("Máy tính của bạn đang mất kết nối mạng.", page["html"])
        completed = wine_harness.wait_until(
            lambda: [r for r in run.calls("raiseNavigationCompleted") if r["t"] > page["t"]], 5)
        self.assertTrue(completed)
        self.assertTrue(completed[0]["success"], "the connection page was cancelled")
        self.assertEqual(run.calls("put_Cancel"), [])
        run.close_window()
        self.assertEqual(run.finish(), 0)

    def test_a_refused_document_leaves_the_next_navigation_to_the_page(self):
        # The runtime refuses a document above its limit (here 64 bytes, so the splash
        # page): the entry page the fallback timer loads is the page's, not ours.
        run = self.start("recovery-html-limit", "html-limit:64")
        splash = run.wait_for_call("NavigateToString", WINDOW_TIMEOUT)
        self.assertTrue(splash["refused"])
        navigate = run.wait_entry_navigation(1, 10)
        source = run.wait_for_call("get_Source", 5)
        self.assertGreater(source["t"], navigate["t"], "the entry page's completion is the page's")
        run.close_window()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(run.unexpected(), [])

    def test_a_reload_of_the_connection_page_retries_after_its_own_start(self):
        # F5 on the connection page is a step back into a document of ours: cancelled,
        # and the retry navigates once that start has returned, not from inside it.
        run = self.start("recovery-connection-reload", "navigation:13,back-on-own-page")
        cancel = run.wait_for_call("put_Cancel", WINDOW_TIMEOUT)
        self.assertTrue(cancel["uri"].startswith("data:"), cancel["uri"])
        retry = wine_harness.wait_until(
            lambda: [r for r in run.entry_navigations() if r["t"] > cancel["t"]], 5)
        self.assertTrue(retry, "no retry of the connection page's URL")
        self.assertEqual(run.unexpected(), [], "a navigation from inside NavigationStarting")

    def test_a_failed_browser_process_gets_a_new_browser_in_the_same_window(self):
        run = self.start("recovery-browser-exit", "process:0")
        run.wait_for_call("raiseProcessFailed", WINDOW_TIMEOUT)
        run.wait_entry_navigation(2, 10)
        records = run.records()
        failed = run.index(lambda r: r["call"] == "raiseProcessFailed")
        after = records[failed:]
        calls = [r["call"] for r in after]
        self.assertIn("Close", calls, "the dead controller is closed")
        creations = run.calls("CreateWebViewEnvironmentWithOptionsInternal")
        self.assertEqual(len(creations), 2, "a new environment")
        self.assertEqual(creations[0]["userDataFolder"], creations[1]["userDataFolder"])
        controllers = run.calls("CreateCoreWebView2Controller")
        self.assertEqual(len(controllers), 2)
        self.assertEqual(controllers[0]["host"]["title"], controllers[1]["host"]["title"])
        before_scripts = [r["script"] for r in records[:failed] if r["call"] == "AddScriptToExecuteOnDocumentCreated"]
        navigate = next(i for i, r in enumerate(after) if r["call"] == "Navigate")
        new_scripts = [r["script"] for r in after[:navigate] if r["call"] == "AddScriptToExecuteOnDocumentCreated"]
        self.assertEqual(new_scripts, before_scripts, "every script and binding before the first navigation")
        self.assertEqual(len(new_scripts), DOCUMENT_SCRIPTS)
        for setting in ("put_AreDevToolsEnabled", "put_AreDefaultContextMenusEnabled"):
            self.assertEqual([r["value"] for r in after[:navigate] if r["call"] == setting], [False], setting)
        self.assertIn("put_Bounds", calls[:navigate])
        self.assertIn("MoveFocus", calls[:navigate])
        self.assertEqual(after[navigate]["uri"], ENTRY_URL, "the page that was shown")
        run.close_window()
        self.assertEqual(run.finish(), 0)

    def test_a_new_browser_has_every_registration_completed_before_it_navigates(self):
        run = self.start("recovery-browser-exit-scripts", "process:0")
        run.wait_for_call("raiseProcessFailed", WINDOW_TIMEOUT)
        run.wait_entry_navigation(2, 10)
        records = run.records()
        failed = run.index(lambda r: r["call"] == "raiseProcessFailed")
        after = [r["call"] for r in records[failed:]]
        navigate = after.index("Navigate")
        self.assertEqual(after[:navigate].count("AddScriptToExecuteOnDocumentCreated"), DOCUMENT_SCRIPTS)
        self.assertEqual(after[:navigate].count("addScriptCompleted"), DOCUMENT_SCRIPTS)
        run.close_window()
        self.assertEqual(run.finish(), 0)

    def test_a_browser_that_cannot_be_made_again_ends_with_the_start_failure_prompt(self):
        run = self.start("recovery-recreation", "process:0", fail="recreation")
        box = run.box()
        wine_harness.press(box, "Tab", "Return")  # No
        self.assertEqual(run.finish(), 0)
        self.assertEqual(message_box_texts(run.stderr), [START_FAILURE_TEXT])
        self.assertEqual(len(run.entry_navigations()), 1)

    def test_the_spent_splash_page_never_comes_back(self):
        run = self.start("recovery-back", "back")
        cancel = run.wait_for_call("put_Cancel", WINDOW_TIMEOUT)
        self.assertTrue(cancel["value"])
        self.assertTrue(cancel["uri"].startswith("data:"), cancel["uri"])
        self.assertEqual(len(run.calls("put_Cancel")), 1, "the shell's own navigations are never cancelled")


class NewWindowRequests(unittest.TestCase):
    """The page's requests for new windows as WebView2 raises them (the stand-in's
    LARKSPAN_STANDIN_NEW_WINDOWS): another origin, the page's own origin at 640 x 480,
    another scheme, no URL, about:blank; then the second window's page asks to close it."""

    OTHER_SITE = "https://news.example/article?id=7"

    @classmethod
    def setUpClass(cls):
        ENV.server.reset()
        cls.urls_before = len(ENV.browser.urls())
        cls.run_ = Run(ENV.install_program("larkspan-new-windows", with_loader=False), "new-windows", splash_ms=300,
                       extra_env={"LARKSPAN_STANDIN_NEW_WINDOWS": "1"})
        cls.run_.wait_for_call("newWindowSettled", WINDOW_TIMEOUT, count=5)
        cls.run_.wait_for_call("raiseWindowCloseRequested", 10)
        wine_harness.wait_until(lambda: [r for r in cls.run_.calls("Close") if r["view"] == 2], 10)

    @classmethod
    def tearDownClass(cls):
        cls.run_.stop()

    def settled(self, request):
        return next(r for r in self.run_.calls("newWindowSettled") if r["request"] == request)

    def test_another_origin_goes_to_the_browser_once_and_opens_no_window(self):
        settled = self.settled(0)
        self.assertEqual((settled["handled"], settled["view"], settled["engineWindow"]), (True, None, False))
        urls = ENV.browser.wait_for_urls(self.urls_before + 1)
        time.sleep(1.0)
        self.assertEqual(ENV.browser.urls()[self.urls_before:], [self.OTHER_SITE])
        self.assertEqual(len(self.run_.calls("CreateCoreWebView2Controller")), 2, "the main window's and one more")
        self.assertTrue(urls)

    def test_other_schemes_and_requests_without_a_url_are_dropped(self):
        for request, uri in ((2, "mailto:hotro@example.com"), (3, ""), (4, "about:blank")):
            with self.subTest(uri=uri):
                settled = self.settled(request)
                self.assertEqual(settled["uri"], uri)
                self.assertEqual((settled["handled"], settled["view"], settled["engineWindow"]), (True, None, False))
        self.assertEqual([r["request"] for r in self.run_.calls("GetDeferral")], [1], "only the window deferred")

    def test_the_own_origin_gets_a_second_window_with_every_script_before_its_first_navigation(self):
        run = self.run_
        records = run.records()
        settled = self.settled(1)
        self.assertEqual((settled["handled"], settled["view"], settled["engineWindow"]), (False, 2, False))
        self.assertEqual(settled["uri"], ORIGIN + "/windows?from=script")
        handed = run.index(lambda r: r["call"] == "put_NewWindow")
        first_navigation = run.index(lambda r: r["call"] == "newWindowNavigation")
        self.assertLess(handed, first_navigation)
        self.assertEqual(records[first_navigation]["uri"], ORIGIN + "/windows?from=script")
        main_scripts = [r["script"] for r in records if r["call"] == "AddScriptToExecuteOnDocumentCreated"
                        and r["view"] == 1]
        second = [r for r in records[:handed] if r.get("view") == 2]
        self.assertEqual([r["script"] for r in second if r["call"] == "AddScriptToExecuteOnDocumentCreated"],
                         main_scripts, "the init script and every binding, in their order")
        self.assertEqual(len(main_scripts), DOCUMENT_SCRIPTS)
        self.assertEqual(len([r for r in second if r["call"] == "addScriptCompleted"]), DOCUMENT_SCRIPTS,
                         "each answered before the browser is handed over")
        for event in ("add_WebMessageReceived", "add_NewWindowRequested", "add_WindowCloseRequested"):
            self.assertIn(event, [r["call"] for r in second], event)
        self.assertFalse([r for r in records if r["call"] == "raiseNavigationStarting" and r["view"] == 2
                          and records.index(r) < first_navigation])
        [_, create] = run.calls("CreateCoreWebView2Controller")
        host = create["host"]
        self.assertEqual(host["title"], "Larkspan")
        self.assertFalse(host["visible"], "hidden until its browser is set up and dark")
        self.assertEqual(host["client"], [640, 480], "the size the page asked for")
        self.assertTrue(host["classIcon"])
        # The main window where it was then: its browser's last bounds before the second one.
        creation = run.index(lambda r: r["call"] == "CreateCoreWebView2Controller" and r["host"]["client"] == [640, 480])
        main_bounds = [r for r in records[:creation] if r["call"] == "put_Bounds"][-1]
        main_left, main_top = main_bounds["host"]["rect"][:2]
        self.assertEqual(host["rect"][:2], [main_left + 32, main_top + 32], "cascaded from the main window")

    def test_window_close_closes_the_second_window_alone_and_the_main_close_ends_with_0(self):
        run = self.run_
        asked = run.index(lambda r: r["call"] == "raiseWindowCloseRequested")
        closed = run.index(lambda r: r["call"] == "Close" and r["view"] == 2)
        self.assertLess(asked, closed)
        self.assertIsNone(run.process.poll(), "the program goes on")
        self.assertIsNotNone(run.main_window())
        run.close_window()
        self.assertEqual(run.finish(), 0)
        self.assertEqual([r for r in run.records() if r.get("unexpected")], [])
        self.assertEqual(message_box_texts(run.stderr), [])


class UnpromptedNewWindows(unittest.TestCase):
    """The same requests for new windows made by the page's script without a user's
    gesture (IsUserInitiated FALSE): WebView2 leaves the pop-up blocker to the host, and
    none opens a window, a browser tab or the engine's own window."""

    def test_none_opens_anything(self):
        ENV.server.reset()
        urls_before = len(ENV.browser.urls())
        run = Run(ENV.install_program("larkspan-unprompted", with_loader=False), "unprompted", splash_ms=300,
                  extra_env={"LARKSPAN_STANDIN_NEW_WINDOWS": "unprompted"})
        self.addCleanup(run.stop)
        run.wait_for_call("newWindowSettled", WINDOW_TIMEOUT, count=5)
        for settled in run.calls("newWindowSettled"):
            with self.subTest(uri=settled["uri"]):
                self.assertEqual((settled["handled"], settled["view"], settled["engineWindow"]), (True, None, False))
        time.sleep(1.0)
        self.assertEqual(ENV.browser.urls()[urls_before:], [], "no browser tab")
        self.assertEqual(len(run.calls("CreateCoreWebView2Controller")), 1, "no second window")
        self.assertEqual(run.calls("GetDeferral"), [])
        run.close_window()
        self.assertEqual(run.finish(), 0)


class SecondWindowKeptOpen(unittest.TestCase):
    """A second window still open when the main window closes: both browsers are closed
    before their windows go, and every reference the program took is given back in
    order (the stand-in counts them)."""

    def test_the_main_close_closes_every_browser(self):
        ENV.server.reset()
        run = Run(ENV.install_program("larkspan-kept-window", with_loader=False), "kept-window", splash_ms=300,
                  extra_env={"LARKSPAN_STANDIN_NEW_WINDOWS": "kept"})
        self.addCleanup(run.stop)
        run.wait_for_call("newWindowSettled", WINDOW_TIMEOUT, count=5)
        run.wait_for_call("newWindowNavigation", 10)
        self.assertEqual(run.calls("Close"), [])
        run.close_window()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(sorted(r["view"] for r in run.calls("Close")), [1, 2])
        self.assertEqual([r for r in run.records() if r.get("unexpected")], [])


class StartFailureCauses(unittest.TestCase):
    """The environment's creation fails with a cause the program can name: its own
    question in the start-failure box's style; any other failure keeps the start-failure
    prompt."""

    QUESTIONS = {
        "0x80070005": "Larkspan không có quyền ghi vào thư mục dữ liệu của mình trên máy tính.\n\n"
                      "Hãy kiểm tra quyền truy cập của thư mục này. Bạn có muốn thử lại không?",
        "0x8007139F": "Thư mục dữ liệu của Larkspan đang được một chương trình khác sử dụng.\n\n"
                      "Hãy đóng chương trình đó. Bạn có muốn thử lại không?",
        "0x80070070": "Ổ đĩa chứa dữ liệu của Larkspan đã hết dung lượng.\n\n"
                      "Hãy giải phóng bớt dung lượng ổ đĩa. Bạn có muốn thử lại không?",
        "0x80070002": "Microsoft Edge WebView2 Runtime trên máy tính bị hỏng hoặc chưa được cài đặt đầy đủ.\n\n"
                      "Bạn có muốn mở trang tải WebView2 Runtime từ Microsoft để cài đặt lại không?",
        "0x80004005": START_FAILURE_TEXT,
    }

    def start(self, code):
        ENV.server.reset()
        run = Run(ENV.install_program("larkspan-start-cause", with_loader=False), "start-cause-" + code,
                  fail="environment:" + code)
        self.addCleanup(run.stop)
        return run

    def test_each_cause_its_question(self):
        for code, question in self.QUESTIONS.items():
            with self.subTest(code=code):
                run = self.start(code)
                box = run.box()
                wine_harness.press(box, "Tab", "Return")  # No
                self.assertEqual(run.finish(), 0)
                self.assertEqual(message_box_texts(run.stderr), [question])

    def test_yes_tries_again(self):
        run = self.start("0x80070005")
        first = run.box()
        wine_harness.press(first, "Return")  # Yes
        wine_harness.wait_until(lambda: first not in wine_harness.find_windows("^Larkspan$"), 5)
        second = run.box()
        wine_harness.press(second, "Tab", "Return")  # No
        self.assertEqual(run.finish(), 0)
        self.assertEqual(len(run.calls("CreateWebViewEnvironmentWithOptionsInternal")), 2)
        self.assertEqual(message_box_texts(run.stderr), [self.QUESTIONS["0x80070005"]] * 2)


class ScreenPlacement(unittest.TestCase):
    """The window on the screen it opens on, at 100 % and at 150 %: 1440 x 900 in 96-DPI
    units scaled to the screen, no larger than the work area and centred in it, the
    title bar on the screen. openbox reserves no panel, so the work area is the screen.
    ctest runs this on 1920 x 1080 and on 1366 x 768 (windows_launch_small_screen)."""

    DESKTOP_KEY = r"HKCU\Control Panel\Desktop"

    def placed_window(self, dpi):
        """From a run at `dpi`: the last bounds the browser got before the splash page
        (with the host window's geometry then), the host at the splash page, and the
        screen's size."""
        ENV.wine.reg_add(self.DESKTOP_KEY, "LogPixels", str(dpi), kind="REG_DWORD")
        try:
            ENV.server.reset()
            run = Run(ENV.install_program("larkspan-placement", with_loader=False), "placement-%d" % dpi,
                      splash_ms=300)
            try:
                splash = run.wait_for_call("NavigateToString", WINDOW_TIMEOUT)
                records = run.records()
                bounds = [r for r in records[:records.index(splash)] if r["call"] == "put_Bounds"]
                self.assertTrue(bounds, "the browser was given bounds before the splash page")
                [create] = run.calls("CreateCoreWebView2Controller")
                return bounds[-1], splash["host"], create["host"]["screen"]
            finally:
                for window in wine_harness.find_windows("^Larkspan$"):
                    subprocess.run(["wmctrl", "-i", "-c", hex(window)], timeout=10)
                try:
                    run.finish(10)
                except AssertionError:
                    ENV.wine.kill()
        finally:
            ENV.wine.reg_add(self.DESKTOP_KEY, "LogPixels", "96", kind="REG_DWORD")

    def test_scaled_held_in_the_work_area_and_centred(self):
        for dpi in (96, 144):
            with self.subTest(dpi=dpi):
                bounds, splash_host, (screen_width, screen_height) = self.placed_window(dpi)
                host = bounds["host"]
                left, top, right, bottom = host["rect"]
                client_width, client_height = host["client"]
                frame_width = (right - left) - client_width
                frame_height = (bottom - top) - client_height
                scaled = lambda units: (units * dpi + 48) // 96  # noqa: E731
                outer_width = min(scaled(1440) + frame_width, screen_width)
                outer_height = min(scaled(900) + frame_height, screen_height)
                self.assertEqual(bounds["bounds"], [0, 0, outer_width - frame_width, outer_height - frame_height])
                self.assertEqual([client_width, client_height], bounds["bounds"][2:])
                self.assertEqual((right - left, bottom - top), (outer_width, outer_height))
                # Wine takes the place back from the X window manager, which may move a
                # window that fills the screen by its 1-pixel border.
                centred = ((screen_width - outer_width) // 2, (screen_height - outer_height) // 2)
                self.assertLessEqual(max(abs(left - centred[0]), abs(top - centred[1])), 1,
                                     "centred: %s on %s" % (host["rect"], (screen_width, screen_height)))
                self.assertTrue(-1 <= left and -1 <= top and right <= screen_width + 1 and bottom <= screen_height + 1,
                                "the whole window, title bar first, on the screen: %s" % host["rect"])
                self.assertEqual(splash_host["minTrack"],
                                 [min(scaled(1024), screen_width), min(scaled(680), screen_height)])


class DpiChange(unittest.TestCase):
    """A move to a monitor of another DPI, as the system announces it (WM_DPICHANGED,
    sent by the stand-in runtime once the entry page is shown): the window takes the
    suggested rectangle, the browser fills its new client area, and the minimum size
    follows the new DPI, even while the system's own answer for the window still gives
    the old one (as it does for a message sent by hand)."""

    DESKTOP_KEY = r"HKCU\Control Panel\Desktop"

    def test_the_suggested_rectangle_and_the_minimum_at_the_new_dpi(self):
        # (the DPI the program starts at, the new DPI, the suggested rectangle)
        cases = [
            (144, 96, [200, 100, 1500, 900]),   # to a 100 % monitor: smaller than the 150 % minimum
            (96, 120, [60, 15, 1860, 1065]),    # to a 125 % monitor
        ]
        for start_dpi, dpi, suggested in cases:
            with self.subTest(start_dpi=start_dpi, dpi=dpi):
                ENV.wine.reg_add(self.DESKTOP_KEY, "LogPixels", str(start_dpi), kind="REG_DWORD")
                try:
                    ENV.server.reset()
                    run = Run(ENV.install_program("larkspan-dpi", with_loader=False), "dpi-%d-%d" % (start_dpi, dpi),
                              splash_ms=300,
                              extra_env={"LARKSPAN_STANDIN_DPI_CHANGE": "%d:%s" % (dpi, ",".join(map(str, suggested)))})
                    try:
                        after = run.wait_for_call("afterDpiChanged", WINDOW_TIMEOUT)
                        records = run.records()
                        raised = run.index(lambda r: r["call"] == "raiseDpiChanged")
                        before = [r for r in records[:raised] if r["call"] == "put_Bounds"][-1]
                        bounds = [r for r in records[raised:records.index(after)] if r["call"] == "put_Bounds"]
                        [create] = run.calls("CreateCoreWebView2Controller")
                        screen_width, screen_height = create["host"]["screen"]
                    finally:
                        run.stop()
                finally:
                    ENV.wine.reg_add(self.DESKTOP_KEY, "LogPixels", "96", kind="REG_DWORD")
                host = after["host"]
                scaled = lambda units: (units * dpi + 48) // 96  # noqa: E731
                self.assertEqual(host["rect"], suggested, "the window takes the suggested rectangle")
                self.assertTrue(bounds, "the browser was given new bounds")
                self.assertEqual(bounds[-1]["bounds"], [0, 0] + host["client"], "the browser fills the new client area")
                self.assertNotEqual(bounds[-1]["bounds"], before["bounds"])
                self.assertEqual(host["minTrack"], [min(scaled(1024), screen_width), min(scaled(680), screen_height)],
                                 "the minimum at the new DPI")


if __name__ == "__main__":
    unittest.main()
