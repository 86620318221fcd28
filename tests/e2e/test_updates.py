"""The update service in the running shell: the offer of a newer desktop build
(one question box, Yes hands the trimmed address to the default URL handler),
offers off the origin, page reloads for new web builds, a start that never waits
for the version endpoint, and tasks held back while the offer's box is open."""

import time
import unittest

import harness
from update_helpers import (DOWNLOAD_PATH, BoxWatch, answer_yes, needs_test_polling, offer_record, origin_with,
                            page_loads, plain_record, publish, version_checks, wait_checks, wait_opened)

# The hand-off is due 4 s after the launch (the fallback timer); a start that waited
# for a hanging version check would miss this by the check's 8 s.
HAND_OFF_DEADLINE = 4.5

# From Return to the navigation that waited behind the box.
RIGHT_AFTER_ANSWER = 1.5

# A process that waited for an abandoned check on the way out would take up to 8 s.
PROMPT_EXIT_SECONDS = 3.0


class UpdateOffer(harness.ShellTestCase):

    def setUp(self):
        needs_test_polling()
        super().setUp()

    def test_offer_is_asked_once_and_yes_opens_the_trimmed_address(self):
        address = harness.ORIGIN + DOWNLOAD_PATH
        publish(self.standin, offer_record("  %s \n" % address))
        shell = self.launch("update-offer")
        watch = BoxWatch(shell)
        box = watch.wait_box()

        with self.subTest("the box, captioned Larkspan, is modal to the main window"):
            self.assertEqual(box.transient_for, shell.wid, "owner")
            self.assertTrue(box.modal, "modal to its owner")
            harness.run_tool(["import", "-window", str(box.wid), harness.artifact_path("update-offer-box.png")],
                             timeout=20)

        with self.subTest("the box is dark, though it may come before the page has loaded"):
            _, _, pixels = harness.read_ppm(harness.artifact_path("update-offer-box.png"))
            light = harness.colour_share(pixels, lambda r, g, b: min(r, g, b) > 200)
            self.assertLess(light, 0.2, "%.3f of the box is light" % light)

        with self.subTest("later checks while the box is open ask nothing more"):
            opened_at = self.standin.clock()
            watch.during(3 * harness.POLL_SECONDS)
            self.assertGreaterEqual(len(version_checks(self.standin, opened_at)), 2,
                                    "the polling task does not wait for the answer")
            self.assertEqual(list(watch.seen), [box.wid])
            self.assertEqual(watch.most_at_once, 1)
            self.assertEqual(shell.sandbox.opened(), [], "nothing opens before the answer")

        with self.subTest("Return opens the trimmed address once"):
            answer_yes(shell, box)
            watch.wait_no_box()
            answered = self.standin.clock()
            self.assertEqual(wait_opened(shell.sandbox, 1), [address])
            wait_checks(self.standin, answered, 3, watch)
            self.assertEqual(list(watch.seen), [box.wid], "the same build is never asked again")
            self.assertEqual(shell.sandbox.opened(), [address])

        with self.subTest("a higher build is asked again; its address reaches the handler shell-safe"):
            higher = harness.ORIGIN + "/download/Larkspan v3 {beta}.exe"
            publish(self.standin, offer_record(higher, code=harness.VERSION_CODE + 2, name="3.0.0"))
            second = watch.wait_box(2 * harness.POLL_SECONDS + 5)
            self.assertNotEqual(second.wid, box.wid)
            answer_yes(shell, second)
            watch.wait_no_box()
            self.assertEqual(wait_opened(shell.sandbox, 2),
                             [address, harness.ORIGIN + "/download/Larkspan%20v3%20%7Bbeta%7D.exe"])

        self.close_and_check(shell)

    def test_offer_off_the_origin_asks_nothing_and_the_web_build_step_runs(self):
        # (case, the address the record offers)
        cases = [
            ("another host", origin_with(host="localhost") + DOWNLOAD_PATH),
            ("https on an http origin", origin_with(scheme="https") + DOWNLOAD_PATH),
        ]
        self.assertNotEqual(cases[1][1], harness.ORIGIN + DOWNLOAD_PATH, "the origin is expected to be http")
        for n, (case, address) in enumerate(cases):
            with self.subTest(case):
                if n:
                    self.standin.reset()
                publish(self.standin, offer_record(address, web_build_id="w1"))
                shell = self.launch("update-foreign-%d" % n)
                watch = BoxWatch(shell)
                entry = watch.until_no_box_opens(self.standin.entry_requests, 10, "the hand-off")[0]
                wait_checks(self.standin, None, 2, watch)

                published = self.standin.clock()
                publish(self.standin, offer_record(address, web_build_id="w2"))
                watch.until_no_box_opens(lambda: page_loads(self.standin, published), 3 * harness.POLL_SECONDS + 5,
                                         "the reload for the new web build")
                wait_checks(self.standin, published, 3, watch)

                self.assertEqual(watch.seen, {}, "no box for a download off the origin")
                self.assertEqual(len(page_loads(self.standin, published)), 1, "one reload")
                self.assertEqual(page_loads(self.standin, published)[0]["query"], entry["query"])
                self.assertEqual(shell.sandbox.opened(), [])
                self.close_and_check(shell)


class WebBuildReload(harness.ShellTestCase):

    def setUp(self):
        needs_test_polling()
        super().setUp()

    def test_each_change_of_the_web_build_id_reloads_the_page_once(self):
        publish(self.standin, plain_record("w1"))
        shell = self.launch("update-reload")
        entry = self.wait_handed_off()
        wait_checks(self.standin, entry["time"], 1)

        # (published id, reloads it causes): three checks see each id, so a reload
        # per check instead of per change shows up as a count above one.
        steps = [("w2", 1), ("w2", 0), ("w1", 1)]
        for n, (web_build_id, reloads) in enumerate(steps):
            with self.subTest(step=n, id=web_build_id):
                published = self.standin.clock()
                publish(self.standin, plain_record(web_build_id))
                wait_checks(self.standin, published, 3)
                loads = page_loads(self.standin, published)
                self.assertEqual(len(loads), reloads)
                if reloads:
                    self.assertEqual(loads[0]["query"], entry["query"], "the current page reloads")
                    record = self.wait_page("home", published, kinds=("page",))
                    self.assertIs(record["desktopInit"], True, "the init script runs in the reloaded document")
                    self.assertIs(record["splashFlag"], True)

        self.assertEqual(shell.sandbox.opened(), [])
        self.close_and_check(shell)


class StartWithoutTheNetwork(harness.ShellTestCase):

    def test_a_version_endpoint_that_never_answers_holds_up_nothing(self):
        self.standin.post("/__control/mode", {"mode": "never"})
        started = self.standin.clock()
        shell = self.launch("update-never")
        health = self.wait_health()
        entry = self.wait_handed_off()

        checks = version_checks(self.standin)
        self.assertTrue(checks, "the first check left")
        self.assertLess(checks[0]["time"], entry["time"], "and was still unanswered at the hand-off")
        self.assertLess(entry["time"] - started, HAND_OFF_DEADLINE, "the hand-off is on time")
        self.assertLess(entry["time"] - health["time"], 3.6, "handed off by the splash page, not by the fallback")

        closing = time.monotonic()
        self.close_and_check(shell)
        self.assertLess(time.monotonic() - closing, PROMPT_EXIT_SECONDS, "the hanging check is not waited for")


class TasksBehindTheBox(harness.ShellTestCase):

    def test_the_hand_off_waits_for_the_answer_to_the_offer(self):
        address = harness.ORIGIN + DOWNLOAD_PATH
        publish(self.standin, offer_record(address))
        shell = self.launch("update-box-first")
        watch = BoxWatch(shell)
        box = watch.wait_box()
        health = self.wait_health()

        # Past the page's call at about 2.2 s and the fallback timer at 4 s.
        watch.until(lambda _: self.standin.clock() > health["time"] + HAND_OFF_DEADLINE, 10, "both hand-off triggers")
        self.assertEqual([b.wid for b in watch.sample()], [box.wid], "the box is still open")
        self.assertEqual(self.standin.entry_requests(), [], "no navigation while the box is open")

        answered = self.standin.clock()
        answer_yes(shell, box)
        entry = self.wait_handed_off(timeout=5)
        self.assertLess(entry["time"] - answered, RIGHT_AFTER_ANSWER, "the navigation runs right after the answer")
        self.assertEqual(wait_opened(shell.sandbox, 1), [address])
        watch.wait_no_box()

        time.sleep(1.0)
        self.assertEqual([(e["path"], e["query"]) for e in self.standin.page_requests()],
                         [("/", harness.ENTRY_QUERY)], "the page's call and the timer still navigate once")
        self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
