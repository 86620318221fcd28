"""Pictures of an ordinary start, saved under the artefacts folder to be looked at:
the splash as soon as it is fully composed, a contact sheet of its course, and the
web application after the hand-off. The window is pictured over and over through
the splash and the frames are chosen as scripts/screenshots.sh chooses them
(scripts/splash_frames.py). The splash picture must be the product's splash (the
shell's background with both emblems, the × and the label in place), not a blank or
white page."""

import os
import sys
import time
import unittest

import harness

sys.path.insert(0, os.path.join(harness.SOURCE_DIR, "scripts"))
import splash_frames


def near(colour, tolerance):
    return lambda r, g, b: (abs(r - colour[0]) <= tolerance and abs(g - colour[1]) <= tolerance
                            and abs(b - colour[2]) <= tolerance)


def gold(r, g, b):
    # The accent #F0B90B and the emblems' gold: bright red, mid green, little blue.
    return r >= 170 and 100 <= g <= 215 and b <= 110 and r - b >= 110


def bright(r, g, b):
    return r + g + b >= 600


# The emblems, sign and bar in place take about 0.15 % of the window; the bar alone
# at its start, a few thousandths of that.
GOLD_SHARE = 0.0005
# The splash at rest in a 1440 x 900 window: for each element, (left, top, width,
# height) of a box around it from the window's centre, the predicate of its colour
# and the least share of the box it fills (about a third of what it fills at rest).
SPLASH_PARTS = [
    ("the Larkspan emblem", (-140, -76, 84, 88), gold, 0.07),
    ("the ×", (-26, -76, 24, 88), gold, 0.009),
    ("the TESK lock-up", (24, -76, 120, 88), bright, 0.05),
    ("the label", (-66, 34, 128, 16), near(splash_frames.LABEL, 16), 0.05),
]


class Screenshots(harness.ShellTestCase):

    def picture(self, shell, name, done, until):
        """Takes pictures until done(pixels) or the stand-in's clock passes until; returns the
        last one. Under a virtual display the engine's first composited frame comes late,
        so one fixed moment may catch only the window's background."""
        for _ in range(40):
            pixels = harness.read_ppm(shell.screenshot(name))
            if done(pixels[2]) or self.standin.clock() > until:
                return pixels
            time.sleep(0.1)
        return pixels

    def splash_frames(self, shell, zero):
        """Pictures of the window, one after the other, until the navigation to the entry URL
        (or 8 s): [(path, seconds after zero on the stand-in's clock)]. A busy display can
        hold a picture back, so its time is the middle of its taking."""
        os.makedirs(harness.artifact_path("splash-frames"), exist_ok=True)
        frames = []
        for n in range(80):
            started = self.standin.clock()
            path = shell.screenshot(os.path.join("splash-frames", "%02d.png" % n))
            seconds = (started + self.standin.clock()) / 2 - zero
            frames.append((path, seconds))
            if self.standin.entry_requests() or seconds > 8:
                break
        return frames

    def test_splash_and_application_pictures(self):
        shell = self.launch("screenshots")
        health = self.wait_health()
        frames = self.splash_frames(shell, health["time"])
        handoff = self.wait_handed_off()["time"] - health["time"]
        chosen = splash_frames.pictures(frames, harness.ARTIFACTS, handoff)
        self.assertIsNotNone(chosen["splash"], "no frame before the hand-off at %.2f s is fully composed: %s" % (
            handoff, ["%.2f s: %s" % (s, chosen["frames"][p]["missing"]) for p, s in frames if p in chosen["frames"]]))
        self.assertLess(chosen["splash"][1], handoff, "the splash picture was taken after the hand-off")
        self.assertLess(chosen["splash"][1], 3.0, "the splash was composed more than 3 s after its warm-up request")

        width, height, pixels = harness.read_ppm(harness.artifact_path("splash.png"))
        self.assertEqual((width, height), (1440, 900))
        with self.subTest("splash: the shell's background"):
            self.assertGreater(harness.colour_share(pixels, near(harness.SHELL_BACKGROUND, 3)), 0.80)
        with self.subTest("splash: gold accents, not a blank"):
            self.assertGreater(harness.colour_share(pixels, gold), GOLD_SHARE)
        with self.subTest("splash: no white page"):
            self.assertLess(harness.colour_share(pixels, bright), 0.05)
        for name, (left, top, box_width, box_height), colour, share in SPLASH_PARTS:
            left, top = width // 2 + left, height // 2 + top
            with self.subTest("splash: " + name + " in place"):
                box = harness.region(width, pixels, left, top, box_width, box_height)
                self.assertGreater(harness.colour_share(box, colour, step=1), share)
            with self.subTest("the choice: a frame without " + name + " is not composed"):
                erased = harness.artifact_path("splash-without-part.png")
                harness.run_tool(["convert", harness.artifact_path("splash.png"), "-fill", "#0B0E11", "-draw",
                                  "rectangle %d,%d %d,%d" % (left, top, left + box_width - 1, top + box_height - 1),
                                  erased], timeout=30)
                self.assertFalse(splash_frames.composition(erased)["composed"])

        with self.subTest("sequence: frames from the first paint to the hand-off in one row"):
            sheet_width, sheet_height, _ = harness.read_ppm(harness.artifact_path("splash-sequence.png"))
            times = [seconds for _, seconds in chosen["sequence"]]
            self.assertGreaterEqual(len(times), 3)
            self.assertEqual(times, sorted(times))
            self.assertLess(times[-1], handoff)
            self.assertEqual(sheet_width % len(times), 0)
            self.assertGreaterEqual(sheet_width // len(times), splash_frames.TILE[0])
            self.assertLess(sheet_height, 2 * splash_frames.TILE[1])

        loaded = self.standin.wait_record(lambda r: r.get("type") == "page", 10, "the entry page's record")
        time.sleep(0.5)
        width, height, pixels = self.picture(
            shell, "application.png", lambda p: harness.colour_share(p, near(harness.SHELL_BACKGROUND, 3)) < 0.9,
            loaded["time"] + 5)
        with self.subTest("application: a dark page with content"):
            self.assertLess(harness.colour_share(pixels, bright), 0.2)
            self.assertLess(harness.colour_share(pixels, near(harness.SHELL_BACKGROUND, 3)), 0.95,
                            "the application's page is showing")
        self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
