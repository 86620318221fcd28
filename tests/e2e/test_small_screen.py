"""The window on a screen smaller than its 1440 x 900: held inside the work area with
its title bar on the screen, whether or not the window manager would have clamped it.
ctest runs this file on a 1366 x 768 display of its own (LARKSPAN_XVFB_SCREEN), once
under openbox, which clamps, and once under twm (LARKSPAN_XVFB_WM), which frames the
window after the shell placed it and never moves it back on the screen."""

import os
import re
import time
import unittest

import harness

UNDER_TWM = os.environ.get("LARKSPAN_XVFB_WM") == "twm"


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", text)]


def geometry(wid):
    """(left, top, width, height) of a window's inside on the screen: what it shows,
    without the X border around it (twm's frame has one; GTK's view of the frame does
    not count it, and it may run off the screen's edge)."""
    info = harness.run_tool(["xwininfo", "-id", str(wid)])
    border = int(re.search(r"Border width: (\d+)", info).group(1))
    left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)) + border
    top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)) + border
    width = int(re.search(r"Width: (\d+)", info).group(1))
    height = int(re.search(r"Height: (\d+)", info).group(1))
    return left, top, width, height


def parent_and_root(wid):
    tree = harness.run_tool(["xwininfo", "-tree", "-id", str(wid)])
    root = int(re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1), 16)
    parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
    return parent, root


def frame_of(wid):
    """The window manager's frame: the ancestor of the client right below the root
    (the client itself where nothing frames it). Every window manager here reparents."""
    for _ in range(8):
        parent, root = parent_and_root(wid)
        if parent == root:
            return wid
        wid = parent
    raise AssertionError("no top-level ancestor within 8 levels")


def work_area():
    """(left, top, width, height) of the first desktop's work area; the screen where no
    window manager says (twm), as GTK takes it then."""
    found = harness.run_tool(["xprop", "-root", "_NET_WORKAREA"], check=False)
    if "=" in found:
        return tuple(numbers(found.split("=", 1)[1])[:4])
    screen = harness.run_tool(["xwininfo", "-root"])
    return 0, 0, int(re.search(r"Width: (\d+)", screen).group(1)), int(re.search(r"Height: (\d+)", screen).group(1))


def placement(wid):
    """The client's rectangle on the screen and the frame's."""
    return geometry(wid), geometry(frame_of(wid))


class SmallScreen(harness.ShellTestCase):

    def test_the_window_fits_the_work_area_with_its_title_bar_on_screen(self):
        shell = self.launch("small-screen")
        self.wait_handed_off()
        # The window settles once the window manager has framed it; bounded wait for
        # two equal readings.
        readings = [placement(shell.wid)]
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            time.sleep(0.3)
            readings.append(placement(shell.wid))
            if readings[-1] == readings[-2]:
                break
        (left, top, width, height), (outer_left, outer_top, outer_width, outer_height) = readings[-1]
        area_left, area_top, area_width, area_height = work_area()
        self.assertLessEqual(area_width, 1366, "the test's own small screen")
        self.assertGreater(outer_height, height, "the window manager framed the window")
        with self.subTest("the frame inside the work area, its title bar on the screen"):
            self.assertGreaterEqual(outer_left, area_left)
            self.assertGreaterEqual(outer_top, area_top)
            self.assertLessEqual(outer_left + outer_width, area_left + area_width)
            self.assertLessEqual(outer_top + outer_height, area_top + area_height)
        with self.subTest("centred"):
            self.assertLessEqual(abs(outer_left - area_left - (area_width - outer_width) // 2), 1)
            self.assertLessEqual(abs(outer_top - area_top - (area_height - outer_height) // 2), 1)
        with self.subTest("the client fills what the frame leaves"):
            self.assertGreater(width, 1024)
            self.assertGreater(height, 680)
            self.assertGreaterEqual(top, outer_top)
            self.assertLessEqual(top + height, outer_top + outer_height)
        with self.subTest("a later resize and move are the user's: the window stays as they leave it"):
            harness.run_tool(["xdotool", "windowsize", str(shell.wid), "1100", "700"])
            harness.run_tool(["xdotool", "windowmove", str(shell.wid), "40", "30"])
            moved = harness.wait_until(lambda: placement(shell.wid)[0][2:] == (1100, 700) and placement(shell.wid), 5,
                                       "the window to take the new size")
            time.sleep(1.5)
            self.assertEqual(placement(shell.wid), moved)
        if UNDER_TWM:
            shell.kill()  # twm offers no close a test can ask for
        else:
            self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
