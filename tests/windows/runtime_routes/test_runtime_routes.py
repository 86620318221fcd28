"""The runtime loader's routes under Wine: each route's failure hands over to the next
and is written down, and a WebView2Loader.dll beside the program runs only with
Microsoft's signature.

A probe (runtime_loader_probe.cpp) calls the loader as the program does and prints what
it logs and what its handler is given; the stand-in runtime (tests/windows/launch) is
registered under the runtime's client key and, signed or not, stands beside the probe
as WebView2Loader.dll. Wine shows the signature's presence, its digest and the signer's
name; it does not refuse a chain to an unknown root (authenticode.py), so the throwaway
"Microsoft Corporation" certificate passes here where Windows would refuse it.
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import authenticode  # noqa: E402  (tests/windows/authenticode.py)
import wine_harness  # noqa: E402  (tests/windows/wine_harness.py)

RUNTIME_KEY = r"HKCU\SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_VERSION = "120.0.2210.91"
RUNTIME_LOCATION = r"C:\routes-runtime\Application"
PROBE_FOLDER = "routes-probe"

E_FAIL = "0x80004005"
FILE_NOT_FOUND = "0x80070002"
TRUST_E_NOSIGNATURE = "0x800B0100"
TRUST_E_SUBJECT_NOT_TRUSTED = "0x800B0004"
TRUST_E_BAD_DIGEST = "0x80096010"


def environment_path(name):
    path = os.environ.get(name)
    if not path or not os.path.exists(path):
        raise unittest.SkipTest("%s is not set to a built file (run through ctest)" % name)
    return path


class Fixture:
    """A prefix of its own with the stand-in registered, the probe in C:\\routes-probe,
    and the loaders the cases put beside it: the stand-in signed as Microsoft, the
    stand-in signed by someone else, the DLL that records being loaded (unsigned)."""

    def __init__(self):
        self.probe = environment_path("LARKSPAN_RUNTIME_LOADER_PROBE")
        self.standin = environment_path("LARKSPAN_STANDIN_WEBVIEW2")
        planted = environment_path("LARKSPAN_PLANTED_WEBVIEW2_LOADER")
        self.folder = tempfile.mkdtemp(prefix="larkspan-routes-")
        signer = authenticode.Signer(os.path.join(self.folder, "certificates"))
        self.loaders = {
            "microsoft": signer.sign(self.standin, os.path.join(self.folder, "microsoft.dll")),
            "someone else": signer.sign(self.standin, os.path.join(self.folder, "other.dll"), "Someone Else"),
            "unsigned": planted,
        }
        tampered = os.path.join(self.folder, "tampered.dll")
        shutil.copy(self.loaders["microsoft"], tampered)
        with open(tampered, "r+b") as f:
            f.seek(0x600)  # in the code, inside the signed digest
            byte = f.read(1)
            f.seek(0x600)
            f.write(bytes([byte[0] ^ 0xFF]))
        self.tampered = tampered
        self.wine = wine_harness.WinePrefix.from_environment("runtime-routes")
        self.wine.boot()
        runtime = self.wine.unix_path(RUNTIME_LOCATION + "\\" + RUNTIME_VERSION + r"\EBWebView\x64")
        os.makedirs(runtime, exist_ok=True)
        shutil.copy(self.standin, os.path.join(runtime, "EmbeddedBrowserWebView.dll"))
        self.wine.hold()

    def register_runtime(self, present):
        if present:
            self.wine.reg_import(values=[(RUNTIME_KEY, "pv", RUNTIME_VERSION),
                                         (RUNTIME_KEY, "location", RUNTIME_LOCATION)])
        else:
            self.wine.reg_delete(RUNTIME_KEY)

    def install_probe(self, loader):
        folder = self.wine.drive_c(PROBE_FOLDER)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(self.probe, os.path.join(folder, "runtime_loader_probe.exe"))
        if loader is not None:
            shutil.copy(self.loaders[loader], os.path.join(folder, "WebView2Loader.dll"))
        return "C:\\%s\\runtime_loader_probe.exe" % PROBE_FOLDER

    def run_probe(self, args, env=None):
        """The probe's printed lines; a status other than 0 fails here, with
        what Wine printed, since a probe that printed nothing leaves nothing else to read."""
        result = self.wine.run(args, env=env, timeout=60)
        lines = [line.strip() for line in result.stdout.decode("utf-8", errors="replace").splitlines()]
        lines = [line for line in lines if line]
        if result.returncode != 0:
            raise AssertionError("the probe ended with %d; it printed %r; Wine said:\n%s" % (
                result.returncode, lines, result.stderr.decode("utf-8", errors="replace")[-4000:]))
        return lines

    def close(self):
        self.wine.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


FIXTURE = None


def setUpModule():
    global FIXTURE
    FIXTURE = Fixture()


def tearDownModule():
    if FIXTURE is not None:
        FIXTURE.close()


class SignatureCheck(unittest.TestCase):
    def test_only_an_intact_signature_by_microsoft_passes(self):
        cases = [
            # file, what the check answers, the fault it would catch
            ("microsoft", "0x00000000", "the program's own loader refused"),
            ("unsigned", TRUST_E_NOSIGNATURE, "an unsigned planted DLL accepted"),
            ("someone else", TRUST_E_SUBJECT_NOT_TRUSTED, "any valid signature accepted, the signer unread"),
            ("tampered", TRUST_E_BAD_DIGEST, "a signed file changed afterwards accepted"),
        ]
        probe = FIXTURE.install_probe(None)
        for name, expected, fault in cases:
            with self.subTest(name):
                path = FIXTURE.tampered if name == "tampered" else FIXTURE.loaders[name]
                lines = FIXTURE.run_probe([probe, "signature", wine_harness.windows_path(path)])
                self.assertEqual(lines, ["signature " + expected], fault)


class Routes(unittest.TestCase):
    """Each case: the stand-in's fault, the loader beside the probe, whether the runtime is
    registered; then what the start returned, what the handler was given, the lines logged
    (area webview2) and which of the stand-in's entry points were called."""

    INTERNAL = "CreateWebViewEnvironmentWithOptionsInternal"
    LOADER = "CreateCoreWebView2EnvironmentWithOptions"
    REGISTERED_FAILED = "the registered runtime: its %s failed (" + E_FAIL + "), trying the next route"

    CASES = [
        # name, fault, loader, registered, started, environment, logged, entry points called
        ("the runtime answers", None, "microsoft", True,
         "0x00000000", "0x00000000 present", [], [INTERNAL]),
        ("its start fails: the loader takes over", "internal-start", "microsoft", True,
         "0x00000000", "0x00000000 present", [REGISTERED_FAILED % "start"], [INTERNAL, LOADER]),
        ("its completion fails: the loader takes over", "internal-environment", "microsoft", True,
         "0x00000000", "0x00000000 present", [REGISTERED_FAILED % "completion"], [INTERNAL, LOADER]),
        ("every route fails: the handler gets the last failure", "environment", "microsoft", True,
         "0x00000000", E_FAIL + " absent",
         [REGISTERED_FAILED % "completion",
          "WebView2Loader.dll beside the program: its completion failed (" + E_FAIL + ")"], [INTERNAL, LOADER]),
        ("an unsigned loader is never loaded", "internal-start", "unsigned", True,
         E_FAIL, None,
         [REGISTERED_FAILED % "start",
          "WebView2Loader.dll beside the program is not run: no valid signature by Microsoft ("
          + TRUST_E_NOSIGNATURE + ")"], [INTERNAL]),
        ("a loader signed by another is never run", "internal-start", "someone else", True,
         E_FAIL, None,
         [REGISTERED_FAILED % "start",
          "WebView2Loader.dll beside the program is not run: no valid signature by Microsoft ("
          + TRUST_E_SUBJECT_NOT_TRUSTED + ")"], [INTERNAL]),
        ("no runtime registered: the loader alone", None, "microsoft", False,
         "0x00000000", "0x00000000 present", [], [LOADER]),
        ("no route at all", None, None, False, FILE_NOT_FOUND, None, [], []),
    ]

    def test_routes(self):
        for name, fault, loader, registered, started, environment, logged, called in self.CASES:
            with self.subTest(name):
                FIXTURE.register_runtime(registered)
                probe = FIXTURE.install_probe(loader)
                standin_log = os.path.join(FIXTURE.folder, "standin.jsonl")
                planted_log = os.path.join(FIXTURE.folder, "planted.log")
                for log in (standin_log, planted_log):
                    if os.path.exists(log):
                        os.remove(log)
                lines = FIXTURE.run_probe([probe, "start"], env={
                    "LARKSPAN_STANDIN_FAIL": fault,
                    "LARKSPAN_STANDIN_LOG": wine_harness.windows_path(standin_log),
                    "LARKSPAN_PLANTED_LOG": wine_harness.windows_path(planted_log)})
                self.assertIn("started " + started, lines)
                answers = [line[len("environment "):] for line in lines if line.startswith("environment ")]
                self.assertEqual(answers, [environment] if environment else [], "the handler's answers")
                prefix = "log warning webview2 "
                self.assertEqual([line[len(prefix):] for line in lines if line.startswith("log ")], logged)
                calls = []
                if os.path.exists(standin_log):
                    with open(standin_log, encoding="utf-8") as f:
                        calls = [json.loads(line)["call"] for line in f if line.strip()]
                self.assertEqual([c for c in calls if c in (self.INTERNAL, self.LOADER)], called)
                self.assertFalse(os.path.exists(planted_log), "the unsigned loader was loaded")


if __name__ == "__main__":
    unittest.main()
