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

    def picture(self, shell, name, done, until):
        """Takes pictures until done(pixels) or the stand-in's clock passes until; returns the
        last one. Under a virtual display the engine's first composited frame comes about
        a second after the page's script has started, so one fixed moment may catch only
        the window's background."""
        for _ in range(40):
            pixels = harness.read_ppm(shell.screenshot(name))
            if done(pixels[2]) or self.standin.clock() > until:
                return pixels
            time.sleep(0.1)
        return pixels

    def test_splash_and_application_pictures(self):
        shell = self.launch("screenshots")
        health = self.wait_health()
        time.sleep(max(0.0, health["time"] + 0.9 - self.standin.clock()))
        # Up to 2 s in: the page hands off at 2.22 s.
        width, height, pixels = self.picture(
            shell, "splash.png", lambda p: harness.colour_share(p, gold) > GOLD_SHARE, health["time"] + 2.0)
        self.assertEqual(self.standin.entry_requests(), [], "the splash picture was taken after the hand-off")
        self.assertEqual((width, height), (1440, 900))
        with self.subTest("splash: the shell's background"):
            self.assertGreater(harness.colour_share(pixels, near(harness.SHELL_BACKGROUND, 3)), 0.80)
        with self.subTest("splash: gold accents, not a blank"):
            self.assertGreater(harness.colour_share(pixels, gold), GOLD_SHARE)
        with self.subTest("splash: no white page"):
            self.assertLess(harness.colour_share(pixels, bright), 0.05)

        self.wait_handed_off()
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
