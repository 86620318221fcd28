"""The windows a page asks for, with real clicks (a real user gesture is what lets a
page open one): a link to another site goes to the default browser once and opens no
window; a link to the application's own origin and its window.open open a second
program window with the same profile, the init script and the bridge; its
window.close() closes it alone; the main window's close ends the program with 0."""

import os
import signal
import time
import unittest

import harness

OTHER_SITE = "https://news.example/article?id=7"
# Time in which a window that should not open, or a second launch, would have shown.
QUIET_SECONDS = 1.5


def position(wid):
    """The client area's top left on the screen."""
    geometry = harness.run_tool(["xdotool", "getwindowgeometry", "--shell", str(wid)])
    values = dict(line.split("=", 1) for line in geometry.split())
    return int(values["X"]), int(values["Y"])


class NewWindows(harness.ShellTestCase):

    def page_record(self, query, timeout=15):
        return self.standin.wait_record(
            lambda r: r.get("type") == "page" and r.get("page") == "windows" and r["href"].endswith(query),
            timeout, "the windows page at %s" % (query or "the entry URL"))

    def click_probe(self, wid, record, probe):
        left, top, width, height = record["probes"][probe]
        harness.run_tool(["xdotool", "windowactivate", "--sync", str(wid)])
        harness.run_tool(["xdotool", "mousemove", "--window", str(wid), str(left + width // 2),
                          str(top + height // 2), "click", "1"])

    def wait_windows(self, shell, count, what):
        return harness.wait_until(lambda: len(shell.windows()) == count and shell.windows(), 15, what)

    def second_window(self, shell):
        [(wid, width, height)] = [w for w in self.wait_windows(shell, 2, "a second window") if w[0] != shell.wid]
        return wid, (width, height)

    def test_links_and_window_open_on_both_kinds_of_origin(self):
        self.standin.post("/__control/home", {"page": "windows"})
        shell = self.launch("new-windows")
        self.wait_handed_off()
        main = self.page_record(harness.ENTRY_QUERY)

        with self.subTest("another site goes to the default browser once; no window opens"):
            self.click_probe(shell.wid, main, "other-origin")
            harness.wait_until(lambda: shell.sandbox.opened(), 10, "the default URL handler")
            time.sleep(QUIET_SECONDS)
            self.assertEqual(shell.sandbox.opened(), [OTHER_SITE])
            self.assertEqual(len(shell.windows()), 1)

        with self.subTest("another scheme opens nothing anywhere"):
            self.click_probe(shell.wid, main, "other-scheme")
            time.sleep(QUIET_SECONDS)
            self.assertEqual(shell.sandbox.opened(), [OTHER_SITE])
            self.assertEqual(len(shell.windows()), 1)

        with self.subTest("a link to the application's origin opens a second program window"):
            self.click_probe(shell.wid, main, "own-origin")
            wid, size = self.second_window(shell)
            picture = harness.artifact_path("new-window-first.png")
            harness.run_tool(["import", "-window", str(wid), picture], timeout=20)
            _, _, pixels = harness.read_ppm(picture)
            light = harness.colour_share(pixels, lambda r, g, b: min(r, g, b) > 200)
            self.assertLess(light, 0.02, "dark from its first picture: %.3f of it light" % light)
            self.assertEqual(size, (1024, 680), "no features: the default size")
            (main_x, main_y), (x, y) = position(shell.wid), position(wid)
            self.assertEqual((x - main_x, y - main_y), (32, 32), "cascaded from the main window")
            self.assertEqual(harness.run_tool(["xdotool", "getwindowname", str(wid)]).strip(), "Larkspan")
            record = self.page_record("?from=link")
            self.assertIs(record["splashFlag"], True)
            self.assertEqual(record["bridge"], {"teskOpenExternal": "function", "teskSplashComplete": "function"})
            self.assertEqual(record["rootBackground"], "rgb(11, 14, 17)", "the init script ran")
            self.assertIn("lk_login=trader", record["cookie"], "the same profile: still signed in")
            self.assertIs(record["hasOpener"], False, "WebKit gives target=_blank links no opener")

        with self.subTest("its window.close() closes it alone"):
            self.click_probe(wid, record, "close-self")
            self.wait_windows(shell, 1, "the second window to close")
            self.assertTrue(shell.running())

        # (button, query, client size): the size asked for, at least 400 x 300, or the default.
        for probe, query, expected in (("open-plain", "?from=plain", (1024, 680)),
                                       ("open-tiny", "?from=tiny", (400, 300)),
                                       ("open-script", "?from=script", (640, 480))):
            with self.subTest("window.open with its opener", button=probe):
                self.click_probe(shell.wid, main, probe)
                wid, size = self.second_window(shell)
                self.assertEqual(size, expected)
                record = self.page_record(query)
                self.assertIs(record["hasOpener"], True)
                self.assertEqual(record["bridge"], {"teskOpenExternal": "function", "teskSplashComplete": "function"})
                if probe == "open-plain":
                    self.click_probe(wid, record, "close-self")
                elif probe == "open-tiny":
                    # The user's close, as the window manager's ×, also leaves the program running.
                    harness.run_tool(["wmctrl", "-i", "-c", "0x%x" % wid])
                if probe != "open-script":
                    self.wait_windows(shell, 1, "the second window to close")
                    self.assertTrue(shell.running())
        self.assertEqual(shell.sandbox.opened(), [OTHER_SITE], "nothing more reached the browser")

        with self.subTest("a second window whose page crashed loads it again"):
            before = self.page_record("?from=script")
            since = self.standin.clock()
            for pid in harness.web_processes(shell):
                os.kill(pid, signal.SIGKILL)
            again = self.standin.wait_record(
                lambda r: r.get("type") == "page" and r["href"].endswith("?from=script") and r["time"] > since,
                20, "the second window's page loaded again")
            self.assertNotEqual(again["loadId"], before["loadId"])
            self.assertEqual(len(shell.windows()), 2)

        with self.subTest("closing the main window ends the program and every window with 0"):
            self.assertEqual(shell.close(), 0)
            found = harness.run_tool(["xdotool", "search", "--name", "^Larkspan$"], check=False)
            self.assertEqual(found.split(), [], "no window is left")

    def test_a_window_outlives_the_second_window_that_opened_it(self):
        # A closed second window is let go of; one that it opened stays, and answers.
        self.standin.post("/__control/home", {"page": "windows"})
        shell = self.launch("new-windows-chain")
        self.wait_handed_off()
        main = self.page_record(harness.ENTRY_QUERY)
        self.click_probe(shell.wid, main, "own-origin")
        second, _ = self.second_window(shell)
        opened = self.page_record("?from=link")
        since = self.standin.clock()
        self.click_probe(second, opened, "open-script")
        third = harness.wait_until(lambda: [w[0] for w in shell.windows() if w[0] not in (shell.wid, second)], 15,
                                   "a window opened by the second window")[0]
        record = self.page_record("?from=script")
        self.click_probe(second, opened, "close-self")
        harness.wait_until(lambda: second not in [w[0] for w in shell.windows()], 15, "the second window to close")
        time.sleep(QUIET_SECONDS)
        with self.subTest("the third window still works after its opener has gone"):
            self.click_probe(third, record, "other-origin")
            harness.wait_until(lambda: shell.sandbox.opened(), 10, "the default URL handler")
            self.assertEqual(shell.sandbox.opened(), [OTHER_SITE])
            self.assertGreater(record["time"], since)
        with self.subTest("and closes alone"):
            harness.run_tool(["wmctrl", "-i", "-c", "0x%x" % third])
            self.wait_windows(shell, 1, "the third window to close")
            time.sleep(QUIET_SECONDS)
            self.assertTrue(shell.running())
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
