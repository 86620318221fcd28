"""An ordinary start: the window, the splash page's warm-up, the one hand-off, the
web application's first page as the desktop init script leaves it, version
polling, and the exit status when the window is closed."""

import os
import stat
import time
import unittest

import harness


class OrdinaryStart(harness.ShellTestCase):

    def test_start_hands_off_once_and_closes_with_status_zero(self):
        shell = self.launch("start")
        # Read as soon as the window is there: the window manager draws the frame after it.
        variant = harness.run_tool(["xprop", "-id", str(shell.wid), "_GTK_THEME_VARIANT"], check=False)
        health = self.wait_health()
        entry = self.wait_handed_off()

        with self.subTest("window"):
            self.assertEqual(shell.size(), (1440, 900), "client area")

        with self.subTest("the frame's dark variant, on the window from its first appearance"):
            self.assertIn('= "dark"', variant)

        with self.subTest("profile folder"):
            profile = os.path.join(shell.sandbox.data_home, "Larkspan")
            self.assertTrue(os.path.isdir(profile), "browser profile under $XDG_DATA_HOME/Larkspan")
            self.assertEqual(stat.S_IMODE(os.stat(profile).st_mode), 0o700, "it holds the login: owner only")

        with self.subTest("the splash page plays its 2.22 s before the page hands off"):
            self.assertLess(health["time"], entry["time"], "the warm-up reaches the origin before the entry URL")
            played = entry["time"] - health["time"]
            self.assertGreater(played, 1.9)
            self.assertLess(played, 3.6, "handed off by the page, not by the 4 s fallback")

        # Past the fallback timer: it must find the hand-off done.
        time.sleep(max(0.0, health["time"] + 4.8 - self.standin.clock()))

        with self.subTest("the program's icon on the window, once the splash has loaded"):
            icon = harness.run_tool(["xprop", "-id", str(shell.wid), "_NET_WM_ICON"], check=False)
            self.assertIn("_NET_WM_ICON(CARDINAL)", icon, "the desktop's taskbar and switcher show it")
            self.assertIn("Icon (48 x 48)", icon, "sizes for the desktop to pick from")

        with self.subTest("exactly one navigation, to the entry URL"):
            pages = self.standin.page_requests()
            self.assertEqual([(e["path"], e["query"]) for e in pages], [("/", harness.ENTRY_QUERY)])

        with self.subTest("the entry page as the init script leaves it"):
            record = self.standin.wait_record(lambda r: r.get("type") == "page", 5, "the entry page's record")
            self.assertIs(record["splashFlag"], True)
            self.assertIs(record["desktopInit"], True)
            self.assertEqual(record["bridge"], harness.BOUND_FUNCTIONS)
            self.assertEqual(record["noZoomStyles"], 1)
            self.assertEqual(record["noZoomStyleText"], "html, body { touch-action: manipulation; }")
            self.assertEqual(record["noZoomStyleParent"], "head")
            self.assertEqual(record["rootBackground"], "rgb(11, 14, 17)", "the page's own root colour is overridden")
            self.assertEqual(record["rootTouchAction"], "manipulation")

        with self.subTest("version polling"):
            checks = self.standin.requests("/api/app/version")
            self.assertTrue(checks, "the first version check leaves at once")
            first = checks[0]
            self.assertLess(first["time"], health["time"] + 1.0, "it does not wait for the splash page")
            self.assertRegex(first["query"], r"^t=[0-9]{10}$", "whole seconds since 1970")
            self.assertLess(abs(int(first["query"][2:]) - time.time()), 60)
            headers = {k.lower(): v for k, v in first["headers"].items()}
            self.assertEqual(headers.get("accept"), "application/json")
            self.assertEqual(headers.get("cache-control"), "no-cache")
            self.assertNotIn("cookie", headers)
            if harness.POLL_SECONDS:
                self.assertGreaterEqual(len(checks), 2, "a second check one period later")
                gap = checks[1]["time"] - checks[0]["time"]
                self.assertGreater(gap, harness.POLL_SECONDS * 0.8)
                self.assertLess(gap, harness.POLL_SECONDS + 1.5)

        with self.subTest("closing the window ends the process with status 0"):
            self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
