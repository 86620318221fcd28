"""The page bridge as a page of the web application sees it: teskOpenExternal's
calling contract, which links reach the desktop's default URL handler (and in
which form), and teskSplashComplete after the hand-off."""

import os
import shutil
import time
import unittest

import harness

MISMATCH = "function arguments mismatch"

# (arguments, outcome, value): value None means the promise resolved with null;
# the text means exactly that rejection; "decoder" any non-empty decoder text.
CALLS = [
    ([], "rejected", MISMATCH),
    (["https://example.com/a", "https://example.com/b"], "rejected", MISMATCH),
    ([42], "rejected", "decoder"),
    ([True], "rejected", "decoder"),
    ([["https://example.com/list"]], "rejected", "decoder"),
    ([{"url": "https://example.com/object"}], "rejected", "decoder"),
    ([None], "resolved", None),
    ([""], "resolved", None),
    (["  \t\n "], "resolved", None),
    (["  https://example.com/x  \n"], "resolved", None),
    (["javascript:alert(1)"], "resolved", None),
    (["file:///etc/passwd"], "resolved", None),
    (["mailto:someone@example.com"], "resolved", None),
    (["/signals"], "resolved", None),
    (["https://"], "resolved", None),
    (["HTTP://Example.com/Upper?Q=1"], "resolved", None),
    (["https://example.com/a b\"<>\\^`{|}"], "resolved", None),
    # A C string would end at the NUL and open a different link.
    (["https://example.com/a\u0000b"], "resolved", None),
    # Valid JSON with a lone surrogate: the host reads it as U+FFFD, as the page would.
    (["https://example.com/\ud83d"], "resolved", None),
    ({"fn": "teskSplashComplete", "args": ["x"]}, "rejected", MISMATCH),
    ({"fn": "teskSplashComplete", "args": []}, "resolved", None),
    # A call of a name the host never bound still settles: the page's promise never hangs.
    ({"unbound": "teskNotBound", "args": []}, "rejected", "function not bound"),
    ({"unbound": "teskNotBound", "args": ["https://example.com/unbound"]}, "rejected", "function not bound"),
]

# What the default URL handler must receive, and nothing else: the trimmed links,
# letter case kept, with the characters that can break out of a command line or
# are not allowed in a URL percent-encoded; a backslash in the path is the "/" a
# browser reads there.
EXPECTED_OPENED = [
    "https://example.com/x",
    "HTTP://Example.com/Upper?Q=1",
    "https://example.com/a%20b%22%3C%3E/%5E%60%7B%7C%7D",
    "https://example.com/\ufffd",
]


def read_log(sandbox):
    with open(os.path.join(sandbox.home, ".local", "state", "larkspan", "larkspan.log"), encoding="utf-8") as f:
        return f.read().splitlines()


class PageBridge(harness.ShellTestCase):

    def test_open_external_contract_and_links(self):
        self.standin.post("/__control/bridge", {"calls": [call for call, _, _ in CALLS]})
        shell = self.launch("bridge", reduced_motion=True)
        self.wait_handed_off()
        self.standin.wait_record(lambda r: r.get("type") == "bridge-done", 20, "the page's bridge calls")
        results = sorted(self.standin.records_of("bridge"), key=lambda r: r["index"])
        self.assertEqual(len(results), len(CALLS))

        for (call, outcome, value), result in zip(CALLS, results):
            with self.subTest(call=call):
                self.assertEqual(result["outcome"], outcome, "value: %r" % (result["value"],))
                if value is None:
                    self.assertIsNone(result["value"])
                elif value == "decoder":
                    self.assertEqual(result["valueType"], "string", "a rejection is a plain string")
                    self.assertTrue(result["value"])
                    self.assertNotEqual(result["value"], MISMATCH)
                else:
                    self.assertEqual(result["valueType"], "string", "a rejection is a plain string")
                    self.assertEqual(result["value"], value)

        with self.subTest("default URL handler"):
            # The handler runs as its own process: wait for the expected ones, then a
            # little longer, so that a late extra launch is seen too.
            harness.wait_until(lambda: len(shell.sandbox.opened()) >= len(EXPECTED_OPENED), 10,
                               "the default URL handler to run %d times" % len(EXPECTED_OPENED))
            time.sleep(1.0)
            self.assertEqual(sorted(shell.sandbox.opened()), sorted(EXPECTED_OPENED))

        with self.subTest("the page stays where it is; teskSplashComplete after the hand-off does nothing"):
            health = self.standin.requests("/api/health")[0]
            time.sleep(max(0.0, health["time"] + 4.8 - self.standin.clock()))
            pages = [(e["path"], e["query"]) for e in self.standin.page_requests()]
            self.assertEqual(pages, [("/", harness.ENTRY_QUERY)], "no link was opened inside the window")

        with self.subTest("the channel's extension said it was there before the first document"):
            self.assertEqual([l for l in read_log(shell.sandbox) if "page's channel" in l], [])

        self.close_and_check(shell)

    def test_without_its_channel_the_page_is_refused_and_the_log_says_why(self):
        """The shell copied where its library folder has no extension, or one WebKit cannot
        load: the page's calls reject, the fallback timer still hands off, and the log
        names the cause at the start."""
        cases = [
            ("missing", None, "the page's channel is missing ("),
            ("unloadable", b"not a library\n", "the page's channel did not start in the web process"),
        ]
        for name, module, line in cases:
            with self.subTest(name):
                self.standin.reset()
                self.standin.post("/__control/bridge", {"calls": [{"fn": "teskSplashComplete", "args": []}]})
                sandbox = harness.Sandbox("bridge-" + name)
                self.addCleanup(sandbox.remove)
                program = os.path.join(sandbox.root, "bin", "larkspan")
                os.makedirs(os.path.dirname(program))
                shutil.copy2(harness.SHELL_BIN, program)
                if module is not None:
                    os.makedirs(os.path.join(sandbox.root, "lib", "larkspan"))
                    with open(os.path.join(sandbox.root, "lib", "larkspan", "larkspan-page.so"), "wb") as f:
                        f.write(module)
                shell = harness.Shell(sandbox, "bridge-" + name, program=program)
                self.addCleanup(shell.kill)
                shell.start()
                shell.wait_window()
                self.wait_handed_off(timeout=15)
                record = self.standin.wait_record(lambda r: r.get("type") == "bridge", 20, "the page's call")
                self.assertEqual(record["outcome"], "rejected")
                lines = [l for l in read_log(sandbox) if line in l]
                self.assertEqual(len(lines), 1, "the log's line for the %s channel" % name)
                self.close_and_check(shell)

    def test_a_document_the_page_comes_back_to_calls_as_before(self):
        """A step to another page and back: the engine restores the first document as it
        was, without starting it anew, and its calls are answered as before."""
        splash = {"fn": "teskSplashComplete", "args": []}
        self.standin.post("/__control/bridge", {"calls": [splash, {"visit": "/signals"}, splash]})
        shell = self.launch("bridge-back")
        self.wait_handed_off()
        shown = self.standin.wait_record(lambda r: r.get("type") == "show" and r.get("persisted"), 20,
                                         "the first document restored")
        done = self.standin.wait_record(lambda r: r.get("type") == "bridge-done" and r["loadId"] == shown["loadId"],
                                        20, "the restored document's calls")
        restored = [r for r in self.standin.records_of("bridge") if r["loadId"] == shown["loadId"] and
                    r["seq"] > shown["seq"]]
        self.assertEqual([(r["outcome"], r["value"]) for r in restored], [("resolved", None)] * 2, done)
        self.close_and_check(shell)

    def test_documents_that_went_are_not_kept_by_their_channel(self):
        """Each document calls the host, takes 32 MiB of its own and puts the next in its
        place: the page's web process holds a few of them at most, not one per document."""
        rounds, mib = 30, 32
        self.standin.post("/__control/bridge", {"calls": [{"fn": "teskSplashComplete", "args": []},
                                                          {"hold": mib, "rounds": rounds}]})
        shell = self.launch("bridge-documents")
        self.wait_handed_off()

        def resident_at(round_):
            self.standin.wait_record(lambda r: r.get("type") == "bridge-hold" and r.get("round") == round_, 60,
                                     "document %d" % round_)
            # A moment for the engine's collector, which the new document's memory calls.
            time.sleep(1.0)
            with open("/proc/%d/status" % harness.page_web_process(shell)) as f:
                return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) // 1024

        early = resident_at(5)
        late = resident_at(rounds)
        calls = [r for r in self.standin.records_of("bridge") if r.get("fn") == "teskSplashComplete"]
        self.assertEqual(len(calls), rounds + 1)
        self.assertTrue(all(r["outcome"] == "resolved" for r in calls), calls)
        self.assertLess(late - early, 8 * mib, "the web process grew by %d MiB over %d documents" %
                        (late - early, rounds - 5))
        self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
