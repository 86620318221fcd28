"""The Windows integration's functions under Wine, called one by one through the probe
program (tests/windows/integration/win32_probe.cpp).
"""

import json
import os
import shutil
import tempfile
import unittest

import wine_harness

PROBE_KEY = r"SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
PROBE_KEY_WOW64 = r"SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEYS = [r"HKLM\%s" % PROBE_KEY_WOW64, r"HKLM\%s" % PROBE_KEY, r"HKCU\%s" % PROBE_KEY]
TEST_KEY = r"Software\LarkspanTest"
USABLE_VERSION = "120.0.2210.91"
SHELL_BACKGROUND = 0x00110E0B  # COLORREF of #0B0E11
BS_SOLID = 0


def run_probe(wine, *args, env=None):
    """The probe's JSON lines for one run."""
    result = wine.run([os.environ["LARKSPAN_PROBE"]] + list(args), env=env)
    if result.returncode != 0:
        raise AssertionError("probe %r failed (%d): %s" % (args, result.returncode,
                                                            result.stderr.decode(errors="replace")))
    return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines() if line.strip()]


class SharedPrefixTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = wine_harness.WinePrefix.from_environment()
        cls.wine.boot()
        cls.wine.hold()

    @classmethod
    def tearDownClass(cls):
        cls.wine.release()

    def probe(self, *args, env=None):
        return run_probe(self.wine, *args, env=env)


class TextConversionTest(SharedPrefixTest):
    def test_utf8_to_utf16(self):
        # UTF-8 bytes, the UTF-16 code units or None (no conversion), the fault it catches
        cases = [
            (b"", [], "empty text"),
            (b"Larkspan", [ord(c) for c in "Larkspan"], "ASCII"),
            ("Máy tính chưa cài".encode(), [ord(c) for c in "Máy tính chưa cài"], "Vietnamese, NFC"),
            ("\u20ac\U0001F600".encode(), [0x20AC, 0xD83D, 0xDE00], "a supplementary character as a surrogate pair"),
            (b"\xf4\x8f\xbf\xbf", [0xDBFF, 0xDFFF], "the last code point"),
            (b"line\nfeed", [ord(c) for c in "line\nfeed"], "line feed kept"),
            (b"a\0b", None, "NUL inside"),
            (b"\0", None, "NUL alone"),
            (b"ok\0", None, "NUL at the end"),
            (b"\xff", [0xFFFD], "a byte that is never UTF-8"),
            (b"\x80A", [0xFFFD, 0x41], "a stray continuation byte"),
            (b"\xe2\x82", [0xFFFD, 0xFFFD], "a cut-off sequence at the end"),
            (b"\xe2\x82A", [0xFFFD, 0xFFFD, 0x41], "a cut-off sequence before ASCII"),
            (b"\xc0\xaf", [0xFFFD, 0xFFFD], "an overlong form"),
            (b"\xed\xa0\x80", [0xFFFD] * 3, "an encoded surrogate"),
            (b"\xf4\x90\x80\x80", [0xFFFD] * 4, "beyond U+10FFFF"),
            (b"\xc3\xa1\xff\xc3\xa1", [0xE1, 0xFFFD, 0xE1], "valid text on both sides of a bad byte"),
        ]
        answers = self.probe("utf16", *[text.hex() for text, _, _ in cases])
        for (text, units, fault), answer in zip(cases, answers, strict=True):
            with self.subTest(fault=fault, text=text):
                self.assertEqual(answer["units"], units)

    def test_utf16_to_utf8(self):
        cases = [
            ([0x4D, 0xE1, 0x79], "Máy".encode(), "BMP text"),
            ([0xD83D, 0xDE00], "\U0001F600".encode(), "a surrogate pair"),
            ([0xD83D, 0x41], "\ufffdA".encode(), "a high surrogate without its partner"),
            ([0xDE00], "\ufffd".encode(), "a low surrogate alone"),
            ([0x41, 0xD83D], "A\ufffd".encode(), "a high surrogate at the end"),
        ]
        answers = self.probe("utf8", *["".join("%04x" % unit for unit in units) for units, _, _ in cases])
        for (units, expected, fault), answer in zip(cases, answers, strict=True):
            with self.subTest(fault=fault):
                self.assertEqual(bytes.fromhex(answer["hex"]), expected)


class RuntimeCheckTest(SharedPrefixTest):
    def setUp(self):
        self.wine.reg_import(delete=RUNTIME_KEYS + ["HKCU\\" + TEST_KEY])

    tearDown = setUp

    def test_registry_key_exists(self):
        self.wine.reg_import(add=["HKCU\\%s\\Empty" % TEST_KEY],
                             values=[("HKCU\\%s\\WithValue" % TEST_KEY, "pv", "1.2.3.4")])
        # root, path, expected, what it shows
        cases = [
            ("HKCU", TEST_KEY + "\\Empty", True, "a key without values counts"),
            ("HKCU", TEST_KEY + "\\WithValue", True, "a key with values"),
            ("HKCU", TEST_KEY + "/Empty", False, "a slash is no separator"),
            ("HKCU", TEST_KEY + "\\Missing", False, "a missing key"),
            ("HKLM", TEST_KEY + "\\Empty", False, "the key is looked up under the given root only"),
            ("HKCU", TEST_KEY + "\\Empty\0", False, "a path with a NUL is never opened"),
        ]
        args = []
        for root, path, _, _ in cases:
            args += [root, path.encode().hex()]
        answers = self.probe("registry", *args)
        for (root, path, expected, shows), answer in zip(cases, answers, strict=True):
            with self.subTest(shows=shows):
                self.assertEqual(answer["exists"], expected)

    def test_each_probe_alone_finds_the_runtime(self):
        self.assertEqual(self.probe("installed"), [{"installed": False}])
        for key in RUNTIME_KEYS:
            with self.subTest(key=key):
                self.wine.reg_add(key, "pv", USABLE_VERSION)
                try:
                    self.assertEqual(self.probe("installed"), [{"installed": True}])
                finally:
                    self.wine.reg_delete(key)

    def test_the_version_in_pv_decides_whether_a_key_is_a_runtime(self):
        key = RUNTIME_KEYS[2]
        # "pv" (None: no such value), installed, the fault it catches
        cases = [
            (USABLE_VERSION, True, "an ordinary runtime"),
            ("86.0.616.0", True, "the oldest runtime with the declared interfaces"),
            ("86.0.615.99", False, "older than that"),
            ("9.0.616.0", False, "9 is before 86 as a number"),
            ("0.0.0.0", False, "the version an uninstalled runtime leaves"),
            ("", False, "the empty version an uninstalled runtime leaves"),
            (None, False, "a key without a version"),
        ]
        for pv, installed, fault in cases:
            with self.subTest(fault=fault):
                self.wine.reg_import(delete=[key], add=[key], values=[] if pv is None else [(key, "pv", pv)])
                self.assertEqual(self.probe("installed"), [{"installed": installed}])

    def test_an_uninstalled_key_does_not_hide_a_later_runtime(self):
        self.wine.reg_import(values=[(RUNTIME_KEYS[0], "pv", "0.0.0.0"), (RUNTIME_KEYS[1], "pv", ""),
                                     (RUNTIME_KEYS[2], "pv", USABLE_VERSION)])
        self.assertEqual(self.probe("installed"), [{"installed": True}])

    def test_fixed_version_runtime_folder(self):
        folder = self.wine.drive_c("larkspan-fixed-runtime")
        dll = os.path.join(folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll")
        named = "C:\\larkspan-fixed-runtime"
        # the runtime's DLL (None: none there), the variable (None: unset), installed, what it shows
        cases = [
            (None, named, False, "a folder without the runtime's DLL is no runtime"),
            ("LARKSPAN_PLANTED_WINHTTP", named, False, "a DLL without a version block"),
            ("LARKSPAN_OLD_WEBVIEW2_RUNTIME", named, False, "a runtime of 86.0.615.99, older than the interfaces"),
            ("LARKSPAN_STANDIN_WEBVIEW2", named, True, "a runtime of 120.0.2210.91, no registration needed"),
            ("LARKSPAN_STANDIN_WEBVIEW2", named + "\\", True, "a folder named with its separator"),
            ("LARKSPAN_STANDIN_WEBVIEW2", "", False, "an empty variable names no folder"),
            ("LARKSPAN_STANDIN_WEBVIEW2", None, False, "without the variable the folder is not looked at"),
        ]
        try:
            for source, variable, installed, shows in cases:
                with self.subTest(shows=shows):
                    shutil.rmtree(folder, ignore_errors=True)
                    os.makedirs(os.path.dirname(dll))
                    if source:
                        shutil.copy(os.environ[source], dll)
                    env = {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": variable}
                    self.assertEqual(self.probe("installed", env=env), [{"installed": installed}])
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_near_misses_are_not_the_runtime(self):
        near = [
            r"HKCU\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
            r"HKLM\SOFTWARE\Microsoft\EdgeUpdate\Clients\{56EB18F8-B008-4CBD-B6D2-8C97FE7E9062}",  # Edge itself
            r"HKLM\SOFTWARE\Microsoft\EdgeUpdate\Clients",
        ]
        try:
            self.wine.reg_import(add=near)
            self.assertEqual(self.probe("installed"), [{"installed": False}])
        finally:
            self.wine.reg_import(delete=[r"HKCU\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate",
                                         r"HKLM\SOFTWARE\Microsoft\EdgeUpdate"])


class EnvironmentAndDataFolderTest(SharedPrefixTest):
    def setUp(self):
        self.root = self.wine.drive_c("larkspan-test")
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_background_colour_variable(self):
        self.assertEqual(self.probe("background-colour"), [{"before": None, "after": "FF0B0E11"}])
        self.assertEqual(self.probe("background-colour", env={"WEBVIEW2_DEFAULT_BACKGROUND_COLOR": "00FFFFFF"}),
                         [{"before": "00FFFFFF", "after": "FF0B0E11"}], "an inherited value is overwritten")

    def test_data_folder_is_made_under_the_first_base_that_is_set(self):
        base = "C:\\larkspan-test"
        # variables set (None: removed), the path, what it shows
        cases = [
            (["LOCALAPPDATA=%s\\local" % base, "AppData=%s\\roaming" % base],
             base + "\\local\\Larkspan\\WebView2", "LOCALAPPDATA first"),
            (["LOCALAPPDATA", "AppData=%s\\roaming" % base],
             base + "\\roaming\\Larkspan\\WebView2", "then AppData"),
            (["LOCALAPPDATA", "AppData", "TMP=%s\\temp\\" % base, "TEMP=%s\\temp\\" % base],
             base + "\\temp\\Larkspan\\WebView2", "then the temporary folder"),
            (["LOCALAPPDATA=%s/deep/./a/../b//" % base],
             base + "\\deep\\b\\Larkspan\\WebView2", "the path is cleaned, the parents made"),
        ]
        for assignments, expected, shows in cases:
            with self.subTest(shows=shows):
                [answer] = self.probe("data-path", *assignments)
                self.assertEqual(answer["path"], expected)
                self.assertTrue(answer["folder"])
                self.assertEqual(answer["log"], [])
                self.assertTrue(os.path.isdir(self.wine.unix_path(expected)))

    def test_file_in_the_way_is_written_down_and_left(self):
        # The profile folder's parent, or the data folder itself, is a file.
        for base in ("C:\\larkspan-test", "C:\\larkspan-test\\Larkspan\\WebView2\\x"):
            with self.subTest(base=base):
                with open(os.path.join(self.root, "Larkspan"), "w") as f:
                    f.write("not a folder\n")
                [answer] = self.probe("data-path", "LOCALAPPDATA=" + base)
                path = base + "\\Larkspan\\WebView2"
                self.assertEqual((answer["path"], answer["folder"]), (path, False))
                [line] = answer["log"]
                self.assertTrue(line.startswith("error desktop: the profile folder cannot be made: %s: " % path), line)
                self.assertRegex(line, r": \w+ [1-9][0-9]* \S", "the error's category, code and message")
        with open(os.path.join(self.root, "Larkspan")) as f:
            self.assertEqual(f.read(), "not a folder\n", "the file is left as it was")


class QuestionBoxTest(SharedPrefixTest):
    def ask(self, kind, caption, message, keys, box_title="^Larkspan$"):
        """Shows the box, reads it, answers it with `keys`; (what the box showed, the answer)."""
        hexed = [text.encode().hex() if text else "-" for text in (caption, message)]
        process = self.wine.start([os.environ["LARKSPAN_PROBE"], "ask", kind] + hexed)
        try:
            box = wine_harness.wait_for_window(box_title, timeout=30)
            shown = self.probe("find-box")[0] if box_title == "^Larkspan$" else None
            wine_harness.press(box, *keys)
            output, _ = process.communicate(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        answer = json.loads(output.decode("utf-8").splitlines()[-1])
        self.written = answer["log"]
        return shown, answer["yes"]

    def test_warning_box_yes(self):
        message = "Không thể khởi tạo Microsoft Edge WebView2.\n\nBạn có muốn mở trang tải không?"
        shown, yes = self.ask("warning", "Larkspan", message, ["Return"])
        self.assertEqual(shown["message"], message)
        self.assertEqual(shown["icon"], "warning")
        self.assertEqual(shown["buttons"], ["&Yes", "&No"], "Yes/No and nothing else")
        self.assertFalse(shown["owned"])
        self.assertFalse(shown["closeEnabled"], "no Cancel, so the close button is off")
        self.assertTrue(yes, "Enter answers the default button, Yes")
        self.assertEqual(self.written, [])

    def test_information_box_no(self):
        # (Escape is left out: Windows ignores it in a Yes/No box, Wine 8 takes it as No.)
        shown, yes = self.ask("info", "Larkspan", "Cập nhật?", ["Tab", "Return"])
        self.assertEqual((shown["message"], shown["icon"], shown["buttons"]), ("Cập nhật?", "information", ["&Yes", "&No"]))
        self.assertFalse(yes)

    def test_message_with_nul_shows_an_empty_box_whose_yes_counts(self):
        shown, yes = self.ask("info", "Larkspan", "v1.2\0 evil", ["Return"])
        self.assertEqual(shown["message"], "")
        self.assertTrue(yes)
        self.assertEqual(self.written,
                         ["error desktop: a question box's message holds a NUL: the box is shown without it"])

    def test_caption_with_nul_gives_the_system_caption(self):
        _, yes = self.ask("warning", "Lark\0span", "text", ["Tab", "Return"], box_title="^Error$")
        self.assertFalse(yes)
        self.assertEqual(self.written,
                         ["error desktop: a question box's caption holds a NUL: the box is shown without it"])


class OpenExternalTest(SharedPrefixTest):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.recorder = wine_harness.ShellOpenRecorder(self.wine, self.folder, os.environ["LARKSPAN_BROWSER_RECORDER"])

    def tearDown(self):
        self.recorder.restore()
        shutil.rmtree(self.folder, ignore_errors=True)

    def open(self, url):
        """What openExternalURL wrote to the log."""
        [answer] = self.probe("open", url.encode().hex() if url else "", env=self.recorder.env())
        return answer["log"]

    def test_url_reaches_the_browser_once_as_given(self):
        for url in ("https://example.com/a?b=1&c=%20#frag", "https://ví-dụ.example/đường?q=giá"):
            with self.subTest(url=url):
                before = len(self.recorder.entries())
                self.assertEqual(self.open(url), [])
                entries = self.recorder.wait_for_entries(before + 1)
                self.wine.wait_idle()
                self.assertEqual([entry["arguments"] for entry in self.recorder.entries()[before:]], [[url]])

    def test_links_opened_in_the_background_reach_the_browser_in_order(self):
        urls = ["https://example.com/%d" % i for i in range(3)] + ["", "https://example.com/\0.exe"]
        # The probe lingers: the program's end does not wait for the worker.
        report, written = self.probe("open-in-background", "3000", *[u.encode().hex() for u in urls],
                                     env=self.recorder.env())
        self.assertLess(report["queuedMs"], 200, "the caller waited for the launches")
        self.recorder.wait_for_entries(3)
        self.wine.wait_idle()
        self.assertEqual([entry["arguments"] for entry in self.recorder.entries()], [[u] for u in urls[:3]])
        self.assertEqual(written["log"], ["warning link: a link was not opened: it is empty",
                                          "warning link: the link to https://example.com was not opened: "
                                          "it holds a NUL character"])

    def test_empty_url_or_one_with_nul_never_reaches_the_shell(self):
        # the link, what is written down
        cases = [("", "warning link: a link was not opened: it is empty"),
                 ("https://u:pw@example.com:8/\0.exe?token=s3cret",
                  "warning link: the link to https://example.com was not opened: it holds a NUL character")]
        for url, line in cases:
            self.assertEqual(self.open(url), [line])
        self.wine.wait_idle()
        self.assertEqual(self.recorder.entries(), [])

    def test_a_link_no_program_opens_is_written_down_by_scheme_and_host(self):
        [line] = self.open("larkspan-nothing://user:pa55@example.test:8080/private?token=s3cret#frag")
        self.assertRegex(line, r"^warning link: the link to larkspan-nothing://example\.test could not be opened: "
                               r"ShellExecute code [0-9]+, error [0-9]+$")
        self.assertEqual(self.recorder.entries(), [])

    def test_folders_that_cannot_be_shown_are_written_down(self):
        # the folder, the line's start
        cases = [("", "warning desktop: a folder was not shown: no path"),
                 ("C:\\x\0y", "warning desktop: a folder was not shown: its path holds a NUL"),
                 ("C:\\larkspan-no-such-folder", "warning desktop: a folder could not be shown: ShellExecute code ")]
        for folder, start in cases:
            with self.subTest(folder=folder):
                [answer] = self.probe("open-folder-in-background", "2000", folder.encode().hex())
                [line] = answer["log"]
                self.assertTrue(line.startswith(start), line)


class BoundFunctionsTest(SharedPrefixTest):
    def test_the_outer_size_functions_are_bound(self):
        # The probe is not DPI aware, so its window is at 96 dpi and the scaled frame is
        # the classic one; a binding that fell back would answer 0 and FALSE.
        [size] = self.probe("outer-size")
        self.assertEqual(size["dpi"], 96, "GetDpiForWindow not bound")
        self.assertTrue(size["adjusted"], "AdjustWindowRectExForDpi not bound")
        self.assertEqual(size["scaled"], size["plain"])
        self.assertGreater(size["plain"][1], 800, "the frame was not added")


class DarkStylingTest(unittest.TestCase):
    """In a prefix of its own whose system folder holds the stand-in dwmapi.dll, which
    records each call and refuses the attribute named in LARKSPAN_DWM_REFUSE."""

    @classmethod
    def setUpClass(cls):
        cls.wine = wine_harness.WinePrefix.from_environment("standins")
        cls.wine.boot()
        shutil.copy(os.environ["LARKSPAN_STANDIN_DWMAPI"], cls.wine.drive_c("windows", "system32", "dwmapi.dll"))
        cls.wine.hold()

    @classmethod
    def tearDownClass(cls):
        cls.wine.release()

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.log = os.path.join(self.folder, "dwm.log")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [dict(field.split("=") for field in line.split()) for line in f]

    def dark(self, command="dark", refuse=None, wine=None):
        env = {"LARKSPAN_DWM_LOG": wine_harness.windows_path(self.log), "LARKSPAN_DWM_REFUSE": refuse}
        return run_probe(wine or self.wine, command, env=env)

    def assert_dark_background(self, window):
        self.assertEqual(window["brushBefore"], 0, "the probe's class starts without a brush, like the shell's")
        self.assertEqual((window["brushStyle"], window["brushColour"]), (BS_SOLID, SHELL_BACKGROUND))
        self.assertTrue(window["invalidatedWholeClient"])
        self.assertEqual(window["pixel"], SHELL_BACKGROUND, "the erased client area shows #0B0E11")

    def test_attribute_20_accepted_is_the_only_call(self):
        [window] = self.dark()
        self.assertEqual(self.calls(), [{"window": str(window["window"]), "attribute": "20", "value": "1",
                                         "size": "4", "result": "0x00000000"}])
        self.assert_dark_background(window)

    def test_attribute_19_follows_a_refused_20_once(self):
        [window] = self.dark(refuse="20")
        calls = self.calls()
        self.assertEqual([(c["attribute"], c["value"], c["size"]) for c in calls], [("20", "1", "4"), ("19", "1", "4")])
        self.assertEqual({c["window"] for c in calls}, {str(window["window"])})
        self.assert_dark_background(window)
        self.assertEqual(window["log"], [])

    def test_a_frame_both_refuse_is_written_down_and_the_background_still_dark(self):
        [window] = self.dark(refuse="20,19")
        self.assertEqual([c["attribute"] for c in self.calls()], ["20", "19"])
        self.assert_dark_background(window)
        self.assertEqual(window["log"], ["warning desktop: the dark window frame was refused: 0x80070057"])

    def test_null_handle_calls_nothing(self):
        [answer] = self.dark("dark-null")
        self.assertEqual(self.calls(), [])
        self.assertEqual(answer["log"], [])

    def test_dwmapi_and_winhttp_beside_the_program_are_never_loaded(self):
        # The dwmapi stand-in and a winhttp.dll that records being loaded, placed beside
        # the probe in a prefix with Wine's own DLLs, and Wine told to prefer a native
        # DLL for both: only the system's are used, for the dark styling and for a
        # WinHTTP exchange (to a closed loopback port: loading is what counts here).
        shared = wine_harness.WinePrefix.from_environment()
        shared.boot()
        folder = os.path.join(self.folder, "app")
        os.makedirs(folder)
        probe = shutil.copy(os.environ["LARKSPAN_PROBE"], folder)
        shutil.copy(os.environ["LARKSPAN_STANDIN_DWMAPI"], folder)
        shutil.copy(os.environ["LARKSPAN_PLANTED_WINHTTP"], folder)
        planted_log = os.path.join(self.folder, "planted.log")
        key = r"HKCU\Software\Wine\AppDefaults\win32_probe.exe\DllOverrides"
        shared.reg_import(values=[(key, "dwmapi", "native,builtin"), (key, "winhttp", "native,builtin")])
        try:
            env = {"LARKSPAN_DWM_LOG": wine_harness.windows_path(self.log),
                   "LARKSPAN_PLANTED_LOG": wine_harness.windows_path(planted_log)}
            result = shared.run([probe, "dark"], env=env)
            exchange = shared.run([probe, "http", "http://127.0.0.1:9/", "5"], env=env)
        finally:
            shared.reg_delete(r"HKCU\Software\Wine\AppDefaults\win32_probe.exe")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.calls(), [])
        self.assert_dark_background(json.loads(result.stdout.decode().splitlines()[-1]))
        self.assertEqual(exchange.returncode, 0, exchange.stderr.decode(errors="replace"))
        self.assertEqual(json.loads(exchange.stdout.decode().splitlines()[-1])["response"], False)
        self.assertFalse(os.path.exists(planted_log), "a DLL beside the probe was loaded")


def tearDownModule():
    # Nothing of this module's Wine processes outlives it (a hung program included).
    for name in ("prefix", "standins"):
        wine_harness.WinePrefix.from_environment(name).kill()


if __name__ == "__main__":
    unittest.main()
