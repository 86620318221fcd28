"""The window on a screen smaller than its 1440 x 900: held inside the work area with
its title bar on the screen, whether or not the window manager would have clamped it.
ctest runs this file on a 1366 x 768 display of its own (LARKSPAN_XVFB_SCREEN)."""

import re
import time
import unittest

import harness


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", text)]


def work_area():
    """(left, top, width, height) of the first desktop's work area."""
    return tuple(numbers(harness.run_tool(["xprop", "-root", "_NET_WORKAREA"]).split("=", 1)[1])[:4])


def placement(wid):
    """(client left, client top, client width, client height, frame top): where the
    client area is on the screen, and the top of the window manager's frame."""
    info = harness.run_tool(["xwininfo", "-id", str(wid)])
    left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    width = int(re.search(r"Width: (\d+)", info).group(1))
    height = int(re.search(r"Height: (\d+)", info).group(1))
    extents = harness.run_tool(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"])
    frame = numbers(extents.split("=", 1)[1]) if "=" in extents else [0, 0, 0, 0]
    return left, top, width, height, top - frame[2]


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
        left, top, width, height, frame_top = readings[-1]
        area_left, area_top, area_width, area_height = work_area()
        self.assertLessEqual(area_width, 1366, "the test's own small screen")
        self.assertGreaterEqual(left, area_left)
        self.assertGreaterEqual(frame_top, area_top, "the title bar is on the screen")
        self.assertLessEqual(left + width, area_left + area_width)
        self.assertLessEqual(top + height, area_top + area_height)
        self.assertGreater(width, 1024, "the window fills the width it has")
        self.assertGreater(height, 680, "and the height")
        self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
