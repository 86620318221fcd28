"""Pictures of an ordinary start: the splash page about one second in and the web
application after the hand-off, saved under the artefacts folder to be looked
at. The splash picture must be the product's splash (the shell's background
with the gold accent of the emblems, sign and progress bar), not a blank or
white page."""

import time
import unittest

import harness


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


class Screenshots(harness.ShellTestCase):

    def splash_picture(self, shell, health):
        """Pictures the splash page from about one second in until its emblems show, but
        not past 1.9 s (the page hands off at 2.22 s). Under a virtual display the
        engine's first composited frames can come late, so one fixed moment may catch
        only the background."""
        time.sleep(max(0.0, health["time"] + 0.9 - self.standin.clock()))
        for _ in range(6):
            path = shell.screenshot("splash.png")
            pixels = harness.read_ppm(path)
            if harness.colour_share(pixels[2], gold) > GOLD_SHARE or self.standin.clock() > health["time"] + 1.7:
                break
            time.sleep(0.15)
        self.assertEqual(self.standin.entry_requests(), [], "the splash picture was taken after the hand-off")
        return pixels

    def test_splash_and_application_pictures(self):
        shell = self.launch("screenshots")
        health = self.wait_health()
        width, height, pixels = self.splash_picture(shell, health)

        self.assertEqual((width, height), (1440, 900))
        with self.subTest("splash: the shell's background"):
            self.assertGreater(harness.colour_share(pixels, near(harness.SHELL_BACKGROUND, 3)), 0.80)
        with self.subTest("splash: gold accents, not a blank"):
            self.assertGreater(harness.colour_share(pixels, gold), GOLD_SHARE)
        with self.subTest("splash: no white page"):
            self.assertLess(harness.colour_share(pixels, bright), 0.05)

        self.wait_handed_off()
        self.standin.wait_record(lambda r: r.get("type") == "page", 10, "the entry page's record")
        time.sleep(0.7)
        app_path = shell.screenshot("application.png")

        width, height, pixels = harness.read_ppm(app_path)
        with self.subTest("application: a dark page with content"):
            self.assertLess(harness.colour_share(pixels, bright), 0.2)
            self.assertLess(harness.colour_share(pixels, near(harness.SHELL_BACKGROUND, 3)), 0.95,
                            "the application's page is showing")
        self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
