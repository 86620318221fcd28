"""The two question boxes of the Linux shell, answered with the keyboard, through
larkspan_dialog_probe (it shows one box with the caption "Larkspan" and prints
the answer)."""

import time
import unittest

import harness

MESSAGE = "Đã có phiên bản mới của Larkspan (1.2.0).\nMở trình duyệt để tải về?"

# (kind, keys, answer): Yes is the default button; No is reached with the arrow
# key or its mnemonic (the sandbox runs the C locale, so its label is "_No").
ANSWERS = [
    ("confirm", ["Return"], "yes"),
    ("warning", ["Return"], "yes"),
    ("confirm", ["space"], "yes"),
    ("confirm", ["Left", "Return"], "no"),
    ("warning", ["Left", "Return"], "no"),
    ("confirm", ["alt+n"], "no"),
]

# Time in which a box that was wrongly answered or closed would have gone.
STILL_THERE_SECONDS = 0.8


class QuestionBoxes(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not harness.DIALOG_PROBE:
            raise unittest.SkipTest("larkspan_dialog_probe is not built")
        harness.skip_without_display()

    def show(self, kind, name):
        sandbox = harness.Sandbox(name)
        self.addCleanup(sandbox.remove)
        probe = harness.Shell(sandbox, name, program=harness.DIALOG_PROBE, args=[kind, MESSAGE])
        self.addCleanup(probe.kill)
        probe.start()
        probe.wait_window(10)
        probe.activate()
        return probe

    def answer(self, probe):
        self.assertEqual(probe.process.wait(10), 0)
        probe.output.flush()
        with open(harness.artifact_path("%s.out" % probe.name), encoding="utf-8") as f:
            return f.read().split()

    def test_keyboard_answers(self):
        for n, (kind, keys, expected) in enumerate(ANSWERS):
            with self.subTest(kind=kind, keys=keys):
                probe = self.show(kind, "dialog-%d" % n)
                try:
                    if n < 2:
                        probe.screenshot("dialog-%s.png" % kind)
                    probe.key(*keys)
                    self.assertEqual(self.answer(probe), [expected])
                finally:
                    probe.kill()

    def test_escape_and_the_close_button_do_not_answer(self):
        probe = self.show("warning", "dialog-escape")
        probe.key("Escape")
        time.sleep(STILL_THERE_SECONDS)
        self.assertTrue(probe.running(), "Escape answered the box")
        harness.run_tool(["wmctrl", "-i", "-c", "0x%x" % probe.wid], check=False)
        time.sleep(STILL_THERE_SECONDS)
        self.assertTrue(probe.running(), "the window manager's close answered the box")
        self.assertTrue(probe.windows(), "the box is still shown")
        probe.activate()
        probe.key("Return")
        self.assertEqual(self.answer(probe), ["yes"])


if __name__ == "__main__":
    unittest.main()
