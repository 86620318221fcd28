"""What ends the splash page: a click, Escape, Enter or Space at once; other keys
not; a preference for reduced motion at once; and a desktop shortcut on the
splash page, after which the fallback timer still hands off.

Times are the stand-in's clock: the splash page's warm-up request to
/api/health marks its start, the request for the entry URL marks the hand-off.
"""

import time
import unittest

import harness

# The splash page finishes by itself 2.22 s after it starts; anything that hands
# off well before that was the trigger under test.
SELF_FINISH = 2.22


class SplashTriggers(harness.ShellTestCase):

    def splash(self, name, reduced_motion=False):
        shell = self.launch(name, reduced_motion=reduced_motion)
        self.addCleanup(shell.kill)
        return shell, self.wait_health()

    def sleep_until(self, server_time):
        time.sleep(max(0.0, server_time - self.standin.clock()))

    def assert_one_navigation_after_fallback(self, health, expected_pages):
        """Waits past the 4 s fallback and checks the pages the window went to."""
        self.sleep_until(health["time"] + 4.8)
        pages = [(e["path"], e["query"]) for e in self.standin.page_requests()]
        self.assertEqual(pages, expected_pages)

    def test_click_at_half_a_second_hands_off_at_once(self):
        shell, health = self.splash("click")
        shell.activate()
        self.sleep_until(health["time"] + 0.5)
        clicked = self.standin.clock()
        shell.click(720, 450)
        entry = self.wait_handed_off(5)
        self.assertLess(entry["time"] - clicked, 1.0)
        self.assertLess(entry["time"] - health["time"], SELF_FINISH - 0.5)
        self.assert_one_navigation_after_fallback(health, [("/", harness.ENTRY_QUERY)])
        self.close_and_check(shell)

    def test_escape_enter_and_space_hand_off_at_once(self):
        for label, key in (("Escape", "Escape"), ("Enter", "Return"), ("Space", "space")):
            with self.subTest(key=label):
                self.standin.reset()
                shell, health = self.splash("key-" + label.lower())
                try:
                    # No click: that would hand off by itself. Activation must put the focus into the page.
                    shell.activate()
                    self.sleep_until(health["time"] + 0.5)
                    pressed = self.standin.clock()
                    shell.key(key)
                    entry = self.wait_handed_off(5)
                    self.assertLess(entry["time"] - pressed, 1.0)
                    self.assertLess(entry["time"] - health["time"], SELF_FINISH - 0.5)
                    self.assertEqual(shell.close(), 0)
                finally:
                    shell.kill()

    def test_other_keys_do_not_hand_off(self):
        shell, health = self.splash("other-keys")
        shell.activate()
        self.sleep_until(health["time"] + 0.5)
        shell.key("a")
        shell.key("Tab")
        shell.key("shift+a")
        self.sleep_until(health["time"] + 1.3)
        # Escape afterwards shows that the keys before it reached the page and did nothing.
        escaped = self.standin.clock()
        shell.key("Escape")
        entry = self.wait_handed_off(5)
        self.assertGreater(entry["time"], escaped, "a, Tab or Shift+A handed off")
        self.assertLess(entry["time"] - escaped, 1.0, "Escape after other keys no longer reached the page")
        self.close_and_check(shell)

    def test_reduced_motion_hands_off_at_once(self):
        shell, health = self.splash("reduced-motion", reduced_motion=True)
        entry = self.wait_handed_off(5)
        self.assertLess(entry["time"] - health["time"], 1.0)
        record = self.standin.wait_record(lambda r: r.get("type") == "page", 5, "the entry page's record")
        self.assertIs(record["reducedMotion"], True, "the sandbox's preference reaches pages")
        self.assert_one_navigation_after_fallback(health, [("/", harness.ENTRY_QUERY)])
        self.close_and_check(shell)

    def test_ctrl_2_on_the_splash_goes_to_signals_and_the_fallback_moves_on(self):
        shell, health = self.splash("splash-ctrl-2")
        shell.activate()
        self.sleep_until(health["time"] + 1.0)
        pressed = self.standin.clock()
        shell.key("ctrl+2")
        signals = self.standin.wait_request("/signals", 5, since=pressed)
        self.assertEqual(signals["query"], "", "straight to the section, without the entry URL's query")
        self.assertLess(signals["time"] - health["time"], SELF_FINISH - 0.2, "before the splash page would have finished")
        record = self.wait_page("signals", pressed, kinds=("page",))
        self.assertIs(record.get("splashFlag"), True)

        # The splash page and its timer are gone; the 4 s fallback hands off.
        entry = self.wait_handed_off(6)
        self.assertGreater(entry["time"], signals["time"])
        self.assertGreater(entry["time"] - health["time"], 3.0, "the fallback, not the splash page, handed off")
        self.assertLess(entry["time"] - health["time"], 5.5)
        self.assert_one_navigation_after_fallback(health, [("/signals", ""), ("/", harness.ENTRY_QUERY)])
        self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
