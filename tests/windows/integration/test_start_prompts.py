"""The program's two start-up prompts under Wine: no WebView2 Runtime registered (or only
keys of uninstalled or too old runtimes), and a runtime key with a usable version but no
runtime behind it. The program is copied to a folder of its own, so that no WebView2
loader of another test stands beside it.
"""

import json
import os
import shutil
import tempfile
import unittest

import wine_harness

CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEYS = [
    r"HKLM\SOFTWARE\WOW6432Node\%s" % CLIENT,
    r"HKLM\SOFTWARE\%s" % CLIENT,
    r"HKCU\SOFTWARE\%s" % CLIENT,
]
MISSING_RUNTIME = ("Máy tính chưa cài Microsoft Edge WebView2 Runtime (thành phần cần thiết để chạy Larkspan).\n\n"
                   "Bạn có muốn mở trang tải bản cài chính chủ từ Microsoft ngay không?")
START_FAILURE = ("Không thể khởi tạo Microsoft Edge WebView2.\n\n"
                 "Bạn có muốn mở trang tải WebView2 Runtime từ Microsoft để khắc phục không?")
DOWNLOAD_LINK = "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
INHERITED_COLOUR = "00ABCDEF"  # what the program finds in its environment at start
YES, NO = ["Return"], ["Tab", "Return"]
USABLE_VERSION = "120.0.2210.91"


class StartPromptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = wine_harness.WinePrefix.from_environment()
        cls.wine.boot()
        cls.folder = tempfile.mkdtemp()
        cls.exe = shutil.copy(os.environ["LARKSPAN_EXE"], os.path.join(cls.folder, "Larkspan.exe"))
        cls.data_root = os.path.join(cls.wine.user_folder(), "AppData", "Local", "Larkspan")
        # The browser's data folder; the program's log sits beside it, in data_root.
        cls.data_folder = os.path.join(cls.data_root, "WebView2")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.wine.reg_import(delete=RUNTIME_KEYS)
        shutil.rmtree(self.data_root, ignore_errors=True)
        self.log_folder = tempfile.mkdtemp()
        self.browser = wine_harness.ShellOpenRecorder(self.wine, self.log_folder, os.environ["LARKSPAN_BROWSER_RECORDER"])

    def tearDown(self):
        self.browser.restore()
        self.wine.reg_import(delete=RUNTIME_KEYS)
        shutil.rmtree(self.data_root, ignore_errors=True)
        shutil.rmtree(self.log_folder, ignore_errors=True)

    def start_and_answer(self, keys):
        """Starts the program, reads the box it shows, answers; (box, exit status)."""
        env = dict(self.browser.env(), WEBVIEW2_DEFAULT_BACKGROUND_COLOR=INHERITED_COLOUR)
        process = self.wine.start([self.exe], env=env)
        try:
            window = wine_harness.wait_for_window("^Larkspan$", timeout=60)
            probe = self.wine.run([os.environ["LARKSPAN_PROBE"], "find-box"])
            box = json.loads(probe.stdout.decode("utf-8").splitlines()[-1])
            wine_harness.press(window, *keys)
            status = self.wine.wait(process, timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        # Whatever the shell started has ended before the recorder's log is read.
        self.wine.wait_idle()
        return box, status

    def assert_prompt(self, box, message):
        self.assertTrue(box["found"], "a box captioned Larkspan")
        self.assertEqual(box["message"], message)
        self.assertEqual(box["icon"], "warning")
        self.assertEqual(box["buttons"], ["&Yes", "&No"])
        self.assertFalse(box["owned"], "the start-up prompts have no owner")

    def test_without_a_runtime_key_the_missing_runtime_prompt_ends_the_program(self):
        for answer, opened in ((YES, [DOWNLOAD_LINK]), (NO, [])):
            with self.subTest(answer="Yes" if answer is YES else "No"):
                before = len(self.browser.entries())
                box, status = self.start_and_answer(answer)
                self.assert_prompt(box, MISSING_RUNTIME)
                self.assertEqual(status, 0)
                entries = self.browser.entries()[before:]
                self.assertEqual([entry["arguments"] for entry in entries], [[link] for link in opened],
                                 "Yes hands the download link to the shell once; No hands nothing")
                for entry in entries:
                    self.assertEqual(entry["backgroundColour"], INHERITED_COLOUR,
                                     "the background colour is not set before the runtime check passed")
                self.assertFalse(os.path.exists(self.data_folder), "no data folder without a runtime")
                with open(os.path.join(self.data_root, "larkspan.log"), encoding="utf-8") as f:
                    self.assertIn(" error start: the browser engine is not installed: the runtime's prompt", f.read(),
                                  "the log says why the start ended")

    def test_keys_of_uninstalled_or_too_old_runtimes_give_the_missing_runtime_prompt(self):
        # One key for each way a key names no usable runtime, with a location that
        # would be tried: an uninstall's 0.0.0.0 and empty version, and a runtime
        # older than the interfaces need.
        location = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application"
        values = []
        for key, version in zip(RUNTIME_KEYS, ("0.0.0.0", "", "86.0.615.99")):
            values += [(key, "pv", version), (key, "location", location)]
        self.wine.reg_import(values=values)
        box, status = self.start_and_answer(NO)
        self.assert_prompt(box, MISSING_RUNTIME)
        self.assertEqual(status, 0)
        self.assertFalse(os.path.exists(self.data_folder), "no data folder without a runtime")

    def test_a_key_without_a_usable_runtime_gives_the_start_failure_prompt(self):
        # Each probe's key alone; the per-user key is found by the third probe. The
        # answers alternate so that both are seen with some key.
        for index, key in enumerate(RUNTIME_KEYS):
            answer, opened = ((YES, [DOWNLOAD_LINK]), (NO, []))[index % 2]
            with self.subTest(key=key, answer="Yes" if answer is YES else "No"):
                self.wine.reg_add(key, "pv", USABLE_VERSION)
                try:
                    before = len(self.browser.entries())
                    box, status = self.start_and_answer(answer)
                finally:
                    self.wine.reg_delete(key)
                self.assert_prompt(box, START_FAILURE)
                self.assertEqual(status, 0)
                entries = self.browser.entries()[before:]
                self.assertEqual([entry["arguments"] for entry in entries], [[link] for link in opened])
                for entry in entries:
                    self.assertEqual(entry["backgroundColour"], "FF0B0E11",
                                     "set once the runtime check passed, over the inherited value")
                self.assertTrue(os.path.isdir(os.path.join(self.data_root, "WebView2")),
                                "the data folder is made before the window is tried")
                shutil.rmtree(self.data_root, ignore_errors=True)


def tearDownModule():
    # Nothing of this module's Wine processes outlives it (a hung program included).
    for name in ("prefix",):
        wine_harness.WinePrefix.from_environment(name).kill()


if __name__ == "__main__":
    unittest.main()
