"""The desktop shortcuts on pages of the web application, and the combinations that
must be left alone. One run of the shell walks a table of key presses; each row
is checked through the page's own key record (was the default prevented?) and
through what the window did next (request log and page records).

History along the walk: entry page, /signals, /chart, /trading, / (reloads add
no entry), so the steps back and forward at the end have somewhere to go.
"""

import time
import unittest

import harness

MODIFIER_KEYS = {"Control", "Shift", "Alt", "AltGraph", "Meta", "CapsLock", "NumLock"}
PATHS = {"home": "/", "signals": "/signals", "chart": "/chart", "trading": "/trading"}

# (xdotool keys, modifiers the page must see (ctrl, alt, shift), expected effect, page afterwards)
# Effects: "go" (a new document of that page), "reload" (the same page fetched and
# loaded again), "history" (a step back or forward to that page), "none".
ROWS = [
    ("ctrl+2", (True, False, False), "go", "signals"),
    ("ctrl+3", (True, False, False), "go", "chart"),
    ("ctrl+4", (True, False, False), "go", "trading"),
    ("ctrl+1", (True, False, False), "go", "home"),
    ("ctrl+r", (True, False, False), "reload", "home"),
    ("F5", (False, False, False), "reload", "home"),
    ("ctrl+F5", (True, False, False), "reload", "home"),
    ("shift+F5", (False, False, True), "reload", "home"),
    ("alt+F5", (False, True, False), "reload", "home"),
    ("ctrl+shift+r", (True, False, True), "none", "home"),
    ("ctrl+alt+r", (True, True, False), "none", "home"),
    ("ctrl+shift+1", (True, False, True), "none", "home"),
    ("ctrl+alt+2", (True, True, False), "none", "home"),
    ("ctrl+Left", (True, False, False), "none", "home"),
    ("alt+Left", (False, True, False), "history", "trading"),
    ("alt+Right", (False, True, False), "history", "home"),
    ("ctrl+alt+Left", (True, True, False), "history", "trading"),
    ("alt+shift+Left", (False, True, True), "history", "chart"),
    ("alt+Right", (False, True, False), "history", "trading"),
]

# A combination that is not handled must leave the page where it is for this long.
QUIET_SECONDS = 0.8


class Shortcuts(harness.ShellTestCase):

    def key_record(self, since):
        """The page's record of the first key press after since that is not a bare modifier."""
        return self.standin.wait_record(
            lambda r: r.get("type") == "key" and r["time"] > since and r["key"] not in MODIFIER_KEYS,
            5, "the page's record of the key press")

    def press(self, *keys, clear_modifiers=True):
        since = self.standin.clock()
        self.shell.key(*keys, clear_modifiers=clear_modifiers)
        return since, self.key_record(since)

    def check_effect(self, effect, page, since, before):
        if effect == "go":
            request = self.standin.wait_request(PATHS[page], 5, since=since)
            self.assertEqual(request["query"], "", "the shortcut's target carries no query")
            record = self.wait_page(page, since, kinds=("page",))
            self.assertIs(record["splashFlag"], True)
            self.assertEqual(record["noZoomStyles"], 1)
        elif effect == "reload":
            self.standin.wait_request(PATHS[page], 5, since=since)
            record = self.wait_page(page, since, kinds=("page",))
            self.assertNotEqual(record["loadId"], before["loadId"], "a new document")
            self.assertEqual(record["noZoomStyles"], 1, "the reloaded document runs the init script once")
        elif effect == "history":
            self.wait_page(page, since)
        else:
            time.sleep(QUIET_SECONDS)
            self.assertEqual([e for e in self.standin.page_requests() if e["time"] > since], [],
                             "no page was requested")
            self.assertEqual([r for r in self.standin.records() if r.get("type") in ("page", "show")
                              and r["time"] > since], [], "no document was loaded or shown")

    def test_shortcut_table(self):
        self.shell = self.launch("shortcuts", reduced_motion=True)
        self.wait_handed_off()
        current = self.wait_page("home", 0, kinds=("page",))
        self.shell.activate()
        self.shell.click(400, 420)
        # Past the fallback timer, so that its (empty) turn cannot mix with the walk.
        time.sleep(max(0.0, current["time"] + 4.5 - self.standin.clock()))

        for keys, modifiers, effect, page in ROWS:
            with self.subTest(keys=keys):
                since, key = self.press(keys)
                self.assertEqual((key["ctrl"], key["alt"], key["shift"]), modifiers, "the key press arrived as sent")
                self.assertIs(key["defaultPrevented"], effect != "none",
                              "default %s for %s" % ("prevented" if effect != "none" else "left alone", key["key"]))
                self.check_effect(effect, page, since, current)
                current = next((r for r in reversed(self.standin.records()) if r.get("type") in ("page", "show")),
                               current)

        with self.subTest(keys="ctrl+r with Caps Lock: the key value R"):
            since, key = self.press("Caps_Lock", "ctrl+r", "Caps_Lock", clear_modifiers=False)
            if key["key"] != "R":
                self.skipTest("this display's keyboard gives %r with Caps Lock" % key["key"])
            self.assertFalse(key["shift"])
            self.assertIs(key["defaultPrevented"], True)
            self.check_effect("reload", current["page"], since, current)

        self.close_and_check(self.shell)


if __name__ == "__main__":
    unittest.main()
