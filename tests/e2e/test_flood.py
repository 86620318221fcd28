"""A page that calls teskOpenExternal thousands of times at once: the default URL
handler runs only for the few links the shell lets through, every promise settles
within moments, the UI thread stays free, and a close in the middle of it ends the
program at once."""

import math
import sys
import time
import unittest

import harness

FLOOD = 2000
# Larger, so that the flood is still going when the window is closed.
CLOSE_FLOOD = 20000
# The shell lets a page open this many links at once, then one a second.
BURST = 5


def report(what, value):
    # The figures go to the test log for the record.
    print("flood: %s: %s" % (what, value), file=sys.stderr)


class Flood(harness.ShellTestCase):

    def test_few_launches_every_promise_settles_and_the_ui_thread_stays_free(self):
        self.standin.post("/__control/flood", {"count": FLOOD})
        shell = self.launch("flood")
        self.wait_handed_off()
        done = self.standin.wait_record(lambda r: r.get("type") == "flood-done", 20, "every flood promise to settle")
        probes = self.standin.wait_record(lambda r: r.get("type") == "flood-probes", 10, "the UI thread probes")
        # The handler runs as its own process: give a late launch time to show.
        time.sleep(1.5)
        opened = shell.sandbox.opened()
        report("promises settled in ms", done["ms"])
        report("launches", len(opened))
        report("longest UI thread wait in ms (%d probes)" % probes["probes"], probes["longestMs"])

        self.assertEqual(done["resolvedNull"], FLOOD, "every call resolves with null, launched or dropped")
        self.assertLess(done["ms"], 5000, "all promises settle within a few seconds")
        self.assertLess(probes["longestMs"], 1000, "the UI thread is never busy for long")
        self.assertGreaterEqual(len(opened), BURST, "the first links still open")
        # Five at once, then one for each second the calls kept arriving.
        self.assertLessEqual(len(opened), BURST + math.ceil(done["ms"] / 1000) + 1)
        self.assertTrue(all(url.startswith("https://flood.example/") for url in opened), opened)
        self.assertEqual(len(set(opened)), len(opened), "no link opens twice")
        self.close_and_check(shell)

    def test_a_close_during_a_flood_ends_the_program_at_once(self):
        self.standin.post("/__control/flood", {"count": CLOSE_FLOOD})
        shell = self.launch("flood-close")
        self.wait_handed_off()
        self.standin.wait_record(lambda r: r.get("type") == "flood-sent", 20, "the flood to start")
        started = time.monotonic()
        status = shell.close(timeout=15)
        took = time.monotonic() - started
        report("close during a flood of %d in s" % CLOSE_FLOOD, round(took, 2))
        self.assertEqual(status, 0, "exit status after the window was closed")
        self.assertLess(took, 2.0, "the close takes effect at once")


if __name__ == "__main__":
    unittest.main()
