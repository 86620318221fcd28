"""The Windows program on the user's desktop, under Wine with the stand-in runtime: one
running copy per user and profile (a later start hands its link over with WM_COPYDATA
and ends, and the running copy comes to the front and navigates), the window back where
it was left at 96 and 144 DPI, the command line's --version, and the session's end
(Wine's own, and the messages as the Restart Manager sends them).

It shares the launch tests' environment (launch_test.py): the prefix with the stand-in
runtime, the stand-in web application, the module's folder.
"""

import json
import os
import re
import subprocess
import time
import unittest

import launch_test
import wine_harness
from launch_test import Run, WINDOW_TIMEOUT, forget_placement, placement_file

TOKEN = "SEEDED-51ab"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
END_LINE = " info start: the main window closed: the program ends"
ENDED_WITH_THE_SESSION = 229  # the stand-in's exit status for a process it ends as Windows would
ENDSESSION_CLOSEAPP = 0x1
ENDSESSION_LOGOFF = 0x80000000


def setUpModule():
    launch_test.setUpModule()


def tearDownModule():
    launch_test.tearDownModule()


def start(name, args=(), extra_env=None):
    program = launch_test.ENV.install_program("larkspan-desktop", with_loader=False)
    return Run(program, name, splash_ms=300, extra_env=extra_env, args=args, keep_placement=True)


def data_folder():
    return os.path.dirname(placement_file())


def entry_navigations(run):
    return [r for r in run.calls("Navigate") if r["uri"] == launch_test.ENTRY_URL]


class SecondStart(unittest.TestCase):

    def setUp(self):
        launch_test.ENV.server.reset()
        forget_placement()
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.stop()

    def started(self, name, args=(), extra_env=None):
        run = start(name, args, extra_env)
        self.runs.append(run)
        return run

    def test_a_later_start_hands_its_link_over_and_the_running_copy_comes_forward(self):
        first = self.started("first")
        wine_harness.wait_until(lambda: entry_navigations(first), WINDOW_TIMEOUT)
        self.assertTrue(entry_navigations(first), "the first copy handed off to the entry page")
        window = first.main_window()
        subprocess.run(["xdotool", "windowminimize", str(window)], timeout=10)
        time.sleep(1)

        second = self.started("second", args=["larkspan://open/chart?token=%s#d" % TOKEN])
        began = time.monotonic()
        self.assertEqual(second.finish(20), 0, "a later start ends with 0")
        took = time.monotonic() - began
        self.assertEqual(second.calls("CreateCoreWebView2Controller"), [], "the later start made no browser")
        navigation = first.wait_for_call("Navigate", WINDOW_TIMEOUT, count=2)
        self.assertEqual(navigation["uri"], launch_test.ORIGIN + "/chart?token=%s#d" % TOKEN)
        self.assertFalse(navigation["host"]["iconic"], "restored before the link opens")
        self.assertTrue(navigation["host"]["foreground"], "in front before the link opens")
        self.assertLess(took, 10, "the hand-over does not wait for the running copy's page")

        # A link that leaves the origin opens nothing; the window still comes forward.
        third = self.started("third", args=["larkspan://open/../../x"])
        self.assertEqual(third.finish(20), 0)
        time.sleep(1)
        self.assertEqual(len(first.calls("Navigate")), 2)

    def test_the_running_copy_is_per_user_and_profile(self):
        first = self.started("profile-a")
        wine_harness.wait_until(lambda: entry_navigations(first), WINDOW_TIMEOUT)
        probe = launch_test.environment_path("LARKSPAN_PROBE")
        folder = self.windows_data_folder()

        def single_instance(data_folder_path, link=""):
            done = launch_test.ENV.wine.run([probe, "single-instance", data_folder_path.encode().hex(),
                                             link.encode().hex()], timeout=60)
            return json.loads(done.stdout.decode().strip().splitlines()[-1])

        # The same folder, spelt otherwise as Windows allows: the running copy takes it.
        same = single_instance(folder.upper().replace("\\", "/") + "\\", "larkspan:/signals")
        self.assertEqual(same["outcome"], "handedOver")
        self.assertTrue(same["mutex"].startswith("Local\\Larkspan-"), same["mutex"])
        navigation = first.wait_for_call("Navigate", WINDOW_TIMEOUT, count=2)
        self.assertEqual(navigation["uri"], launch_test.ORIGIN + "/signals")
        # Another user's data folder, another profile: a program of its own.
        for other in (folder.replace("\\users\\", "\\users\\someone-else-"), folder + "-test-run"):
            answer = single_instance(other)
            self.assertEqual(answer["outcome"], "first", other)
            self.assertNotEqual(answer["mutex"], same["mutex"])

    def windows_data_folder(self):
        user = os.path.basename(launch_test.ENV.wine.user_folder())
        return "C:\\users\\%s\\AppData\\Local\\Larkspan\\WebView2" % user

    def test_version_prints_and_ends(self):
        done = launch_test.ENV.wine.run([launch_test.ENV.install_program("larkspan-desktop", with_loader=False),
                                         "--version"], timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout.decode("utf-8", "replace"), r"^Larkspan \d+\.\d+\.\d+ \(version code \d+\)")


class KeptPlacement(unittest.TestCase):
    """The window moved and closed at one DPI comes back there at the next start, from
    the rectangle kept in 96-DPI units."""

    def tearDown(self):
        launch_test.ENV.wine.reg_add(DESKTOP_KEY, "LogPixels", "96", kind="REG_DWORD")
        forget_placement()

    def host_rect_at_splash(self, run):
        return run.wait_for_call("NavigateToString", WINDOW_TIMEOUT)["host"]["rect"]

    def test_moved_then_restored_at_96_and_144_dpi(self):
        for dpi in (96, 144):
            with self.subTest(dpi=dpi):
                launch_test.ENV.wine.reg_add(DESKTOP_KEY, "LogPixels", str(dpi), kind="REG_DWORD")
                forget_placement()
                launch_test.ENV.server.reset()
                first = start("placement-%d-a" % dpi)
                try:
                    self.host_rect_at_splash(first)
                    window = first.main_window() or wine_harness.wait_until(first.main_window, 10)
                    subprocess.run(["wmctrl", "-i", "-r", hex(window), "-e", "0,120,80,1500,1000"], timeout=10)
                    time.sleep(1.5)
                    first.close_window()
                    self.assertEqual(first.finish(20), 0)
                except Exception:
                    first.stop()
                    raise
                self.assertTrue(os.path.exists(placement_file()), "kept at the close")
                with open(placement_file()) as f:
                    kept = f.read()
                self.assertIn("monitor 0 0 ", kept)
                normal = [int(n) for n in re.search(r"^normal (.*)$", kept, re.M).group(1).split()]
                self.assertIn(" %d\n" % dpi, kept.split("\n", 2)[1] + "\n", "the monitor's DPI kept")

                second = start("placement-%d-b" % dpi)
                try:
                    left, top, right, bottom = self.host_rect_at_splash(second)
                finally:
                    second.stop()
                scaled = lambda units: (units * dpi + 48) // 96  # noqa: E731
                self.assertEqual([right - left, bottom - top], [scaled(normal[2]), scaled(normal[3])])
                self.assertLessEqual(abs(left - scaled(normal[0])), 1)
                self.assertLessEqual(abs(top - scaled(normal[1])), 1)
                self.assertNotEqual((left, top), (0, 0))

    def test_a_kept_rectangle_in_units_scales_to_the_dpi_of_the_start(self):
        # Kept on this screen at 100 %; the next start is at 150 % on the same screen.
        os.makedirs(data_folder(), exist_ok=True)
        with open(placement_file(), "w") as f:
            f.write("larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 100 60 1100 700\n"
                    "maximised 0\npositioned 1\n")
        launch_test.ENV.wine.reg_add(DESKTOP_KEY, "LogPixels", "144", kind="REG_DWORD")
        run = start("placement-units")
        try:
            left, top, right, bottom = self.host_rect_at_splash(run)
            [create] = run.calls("CreateCoreWebView2Controller")
        finally:
            run.stop()
        if create["host"]["screen"] != [1920, 1080]:
            self.skipTest("the monitor named in the file is not this screen")
        self.assertEqual([left, top, right - left, bottom - top], [150, 90, 1650, 1050])


def program_log():
    return os.path.join(launch_test.ENV.wine.user_folder(), "AppData", "Local", "Larkspan", "larkspan.log")


def log_lines():
    if not os.path.exists(program_log()):
        return []
    with open(program_log(), encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f]


class SessionEnd(unittest.TestCase):
    """A logout, a shutdown or the Restart Manager's close ends the program as its close
    does, all of it before the window answers the system, which may end the process from
    then on (the stand-in ends it at once then); an end called off changes nothing."""

    def setUp(self):
        launch_test.ENV.server.reset()
        forget_placement()
        if os.path.exists(program_log()):
            os.remove(program_log())

    def started(self, name, extra_env=None):
        run = start(name, extra_env=extra_env)
        self.addCleanup(run.stop)
        wine_harness.wait_until(lambda: entry_navigations(run), WINDOW_TIMEOUT)
        self.assertTrue(entry_navigations(run), "the program handed off to the entry page")
        return run

    def assert_closed_as_by_the_users_close(self, run, cause):
        [close] = run.calls("Close")
        left, top, right, bottom = close["host"]["rect"]
        self.assertTrue(os.path.exists(placement_file()), "the placement kept")
        with open(placement_file()) as f:
            kept = f.read()
        self.assertIn("\nnormal %d %d %d %d\n" % (left, top, right - left, bottom - top), kept,
                      "the window's place as its browser closed, at 96 DPI")
        lines = log_lines()
        ends = [line for line in lines if " info start: the session ends " in line]
        self.assertEqual(len(ends), 1, lines)
        self.assertRegex(ends[0], r" the session ends \((%s)\): the program closes as by the user's close$" % cause)
        self.assertEqual([line for line in lines if line.endswith(END_LINE)], [lines[-1]],
                         "the end line once, the log's last")

    def test_wines_end_of_the_session_ends_a_process_that_has_kept_everything(self):
        run = self.started("session-end", {"LARKSPAN_STANDIN_FAULT": "session-end-kills"})
        subprocess.run(["wmctrl", "-i", "-r", hex(run.main_window()), "-e", "0,150,110,1300,850"], timeout=10)
        time.sleep(1.5)
        launch_test.ENV.wine.run(["wineboot", "--end-session", "--shutdown"], timeout=60)
        self.assertEqual(run.finish(20), ENDED_WITH_THE_SESSION, "ended as soon as the window answered")
        self.assertEqual(len(run.calls("endSessionAnswered")), 1)
        self.assert_closed_as_by_the_users_close(run, "a shutdown or restart|a logoff")
        [close] = run.calls("Close")
        self.assertEqual(close["host"]["client"], [1300, 850], "kept where it was moved")

    def test_an_end_called_off_changes_nothing_and_the_restart_managers_close_ends_with_0(self):
        run = self.started("session-end-called-off")
        probe = launch_test.environment_path("LARKSPAN_PROBE")

        def end_session(ending, reason):
            done = launch_test.ENV.wine.run([probe, "end-session", str(ending), hex(reason)], timeout=60)
            return json.loads(done.stdout.decode().strip().splitlines()[-1])

        answered = {"window": True, "asked": True, "answer": 1, "told": True}
        self.assertEqual(end_session(0, ENDSESSION_LOGOFF), answered, "a logout is never held up")
        time.sleep(1)
        self.assertIsNone(run.process.poll(), "the program runs on")
        self.assertEqual(run.calls("Close"), [])
        self.assertFalse(os.path.exists(placement_file()))
        self.assertFalse([line for line in log_lines() if " the session ends " in line or line.endswith(END_LINE)])

        # Nobody ends the process after the Restart Manager's close: the program does, with 0.
        self.assertEqual(end_session(1, ENDSESSION_CLOSEAPP), answered)
        self.assertEqual(run.finish(20), 0)
        self.assert_closed_as_by_the_users_close(run, "the Restart Manager closes the program")


if __name__ == "__main__":
    unittest.main()
