"""The release as scripts/release.sh makes it, run twice on this checkout in two folders
of different depth, one after the other: the two runs' files are compared byte for byte,
the executable is signed with a certificate made here for the test and checked, and the
Linux package is unpacked into a fresh root, validated and started.

    python3 -m unittest -v test_release     (scripts/test.sh release: under Xvfb)

LARKSPAN_TEST_JOBS sets the build jobs; LARKSPAN_TEST_RUN_DIR, where the runs' folders
go (else a temporary folder). The shipped program has the production origin built in
and reads no test setting, so the installed program is checked for starting and showing
its window; what the page does is the end-to-end tests' part, on a test build of the
same sources.
"""

import atexit
import gzip
import hashlib
import http.server
import os
import re
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import unicodedata
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
RELEASE = os.path.join(SOURCE_DIR, "scripts", "release.sh")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "windows", "integration"))
import harness  # noqa: E402
import inspect_exe  # noqa: E402

JOBS = os.environ.get("LARKSPAN_TEST_JOBS") or str(os.cpu_count() or 2)
APP_ID = "com.larkspan.Larkspan"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"^project\(larkspan VERSION ([0-9.]+) ", f.read(), re.M).group(1)


VERSION = project_version()
EXE_NAME = "Larkspan-v%s.exe" % VERSION
MSI_NAME = "Larkspan-v%s.msi" % VERSION


def run(args, check=True, timeout=60, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), result.returncode, result.stdout,
                                                        result.stderr))
    return result


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Run:
    """One run of scripts/release.sh: its dist folder, its work folder and what it said."""

    def __init__(self, root, work_path):
        self.dist = os.path.join(root, "dist")
        self.work = os.path.join(root, *work_path)
        result = run([RELEASE, "--out", self.dist, "--work", self.work, "--jobs", JOBS, "--allow-dirty"],
                     check=False, timeout=3600)
        self.output = result.stdout + result.stderr
        if result.returncode != 0:
            raise AssertionError("scripts/release.sh failed (%d):\n%s" % (result.returncode, self.output))
        self.exe = os.path.join(self.dist, EXE_NAME)
        debs = [name for name in os.listdir(self.dist) if name.endswith(".deb")]
        self.deb = os.path.join(self.dist, debs[0]) if len(debs) == 1 else None
        self.build = os.path.join(self.work, "source", "build")


_runs = None
_scratch = None


def scratch():
    global _scratch
    if _scratch is None:
        parent = os.environ.get("LARKSPAN_TEST_RUN_DIR") or None
        _scratch = tempfile.mkdtemp(prefix="release.", dir=parent)
        atexit.register(shutil.rmtree, _scratch, True)
    return _scratch


def runs():
    """The two release runs of this test process, made once."""
    global _runs
    if _runs is None:
        first = Run(os.path.join(scratch(), "first"), ["work"])
        second = Run(os.path.join(scratch(), "second"), ["elsewhere", "deeper", "work"])
        _runs = (first, second)
    return _runs


def skip_without(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh)" % tool)


class ReproducibleRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        skip_without("git", "strings", "dpkg-deb")
        cls.first, cls.second = runs()

    def test_two_runs_in_two_folders_give_the_same_files(self):
        for name in sorted(os.listdir(self.first.dist)):
            with self.subTest(name):
                self.assertEqual(sha256(os.path.join(self.first.dist, name)),
                                 sha256(os.path.join(self.second.dist, name)))

    def test_no_time_stamp_in_the_pe_header(self):
        with open(self.first.exe, "rb") as f:
            data = f.read()
        (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        (time_stamp,) = struct.unpack_from("<I", data, pe_offset + 8)
        self.assertEqual(time_stamp, 0)

    def test_no_build_folder_in_the_programs(self):
        linux_program = os.path.join(scratch(), "unpacked-program")
        run(["dpkg-deb", "-x", self.first.deb, linux_program])
        folders = [self.first.work, self.second.work, SOURCE_DIR, scratch()]
        msi = os.path.join(self.first.dist, MSI_NAME)
        for program in (self.first.exe, msi, os.path.join(linux_program, "usr", "bin", "larkspan")):
            with self.subTest(os.path.basename(program)):
                text = run(["strings", "-a", program]).stdout
                self.assertEqual([folder for folder in folders if folder in text], [])


class DistFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        skip_without("git", "sha256sum")
        cls.release = runs()[0]

    def test_holds_the_executable_the_installer_the_package_and_their_checksums(self):
        self.assertEqual(sorted(os.listdir(self.release.dist)),
                         sorted([EXE_NAME, MSI_NAME, "larkspan_%s_amd64.deb" % VERSION, "SHA256SUMS"]))
        checked = run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.release.dist).stdout
        self.assertEqual(sorted(checked.split("\n")[:-1]),
                         sorted(["%s: OK" % EXE_NAME, "%s: OK" % MSI_NAME, "larkspan_%s_amd64.deb: OK" % VERSION]))

    def test_says_that_the_executable_and_the_installer_are_unsigned(self):
        for name in (EXE_NAME, MSI_NAME):
            self.assertIn("release: %s is NOT signed" % name, self.release.output)
        self.assertIn("release: %s for the origin https://app.larkspan.example, version code 1" % VERSION,
                      self.release.output)

    def test_the_executable_is_named_as_its_version_block_says(self):
        with open(self.release.exe, "rb") as f:
            resources = inspect_exe.PeFile(f.read()).resources()
        block = resources[(inspect_exe.RT_VERSION, 1, inspect_exe.LANG_EN_US)]
        _, _, children, _ = inspect_exe.parse_version_node(block)
        strings = {key: value.rstrip("\0")
                   for child in children if child[0] == "StringFileInfo"
                   for table in child[2] for key, value, _ in table[2]}
        self.assertEqual(strings["OriginalFilename"], EXE_NAME)

    def test_a_checkout_with_changes_is_refused_without_allow_dirty(self):
        # A copy of this checkout with one tracked file changed, so that the real one stays as it is.
        clone = os.path.join(scratch(), "dirty-clone")
        run(["git", "clone", "-q", "--no-hardlinks", SOURCE_DIR, clone], timeout=120)
        with open(os.path.join(clone, "README.md"), "a", encoding="utf-8") as f:
            f.write("\nan uncommitted line\n")
        result = run([os.path.join(clone, "scripts", "release.sh"), "--out", os.path.join(clone, "dist")],
                     check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("uncommitted changes", result.stderr)
        self.assertEqual(os.listdir(os.path.join(clone, "dist")), [])


    def test_folders_of_something_else_are_left_alone(self):
        for option in ("--out", "--work"):
            with self.subTest(option):
                folder = tempfile.mkdtemp(prefix="foreign-", dir=scratch())
                kept = os.path.join(folder, "notes.txt")
                with open(kept, "w") as f:
                    f.write("not a release\n")
                others = {"--out": os.path.join(scratch(), "unused-dist"),
                          "--work": os.path.join(scratch(), "unused-work")}
                others[option] = folder
                result = run([RELEASE, "--allow-dirty", "--out", others["--out"], "--work", others["--work"]],
                             check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn("give an empty or new %s folder" % option, result.stderr)
                self.assertEqual(os.listdir(folder), ["notes.txt"])


def inspection_failures(exe, build):
    """Runs the executable's inspection test on exe; returns its output when it fails."""
    icon = os.path.join(build, "windows-release", "artwork", "larkspan-icon-256.png")
    result = run([sys.executable, "-B", os.path.join(SOURCE_DIR, "tests", "windows", "integration",
                                                     "inspect_exe.py")],
                 check=False, env=dict(os.environ, LARKSPAN_EXE=exe, LARKSPAN_ICON_PNG=icon))
    return None if result.returncode == 0 and "OK" in result.stderr else result.stderr


TSA_CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder}/tsa-serial
signer_cert = {folder}/tsa-cert.pem
signer_key = {folder}/tsa-key.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
"""


class TimeStampServer:
    """An RFC 3161 time-stamp authority on a loopback port the system picks: openssl ts
    answers each query with the throwaway TSA certificate in folder."""

    def __init__(self, folder):
        config = os.path.join(folder, "tsa.cnf")
        with open(config, "w") as f:
            f.write(TSA_CONFIG.format(folder=folder))
        with open(os.path.join(folder, "tsa-serial"), "w") as f:
            f.write("01\n")

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                                        "-out", "/dev/stdout"], input=query, capture_output=True, timeout=20)
                self.send_response(200 if reply.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply.stdout)))
                self.end_headers()
                self.wfile.write(reply.stdout)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(10)


class Signing(unittest.TestCase):
    """The executable signed with a throwaway certificate made with openssl for this test."""

    @classmethod
    def setUpClass(cls):
        skip_without("openssl", "osslsigncode")
        cls.release = runs()[0]
        # Outside the checkout and the dist folders, readable by the owner only.
        cls.keys = tempfile.mkdtemp(prefix="larkspan-signing-")
        cls.cert = os.path.join(cls.keys, "cert.pem")
        cls.key = os.path.join(cls.keys, "key.pem")
        cls.encrypted_key = os.path.join(cls.keys, "encrypted-key.pem")
        cls.passphrase = os.path.join(cls.keys, "passphrase")
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key, "-out", cls.cert,
             "-days", "2", "-subj", "/CN=Larkspan release test", "-addext", "extendedKeyUsage=codeSigning",
             "-addext", "keyUsage=digitalSignature"])
        with open(cls.passphrase, "w") as f:
            f.write("a throwaway passphrase\n")
        run(["openssl", "pkey", "-in", cls.key, "-out", cls.encrypted_key, "-aes256",
             "-passout", "file:" + cls.passphrase])
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
             os.path.join(cls.keys, "tsa-key.pem"), "-out", os.path.join(cls.keys, "tsa-cert.pem"), "-days", "2",
             "-subj", "/CN=Larkspan release test TSA", "-addext", "extendedKeyUsage=critical,timeStamping",
             "-addext", "keyUsage=critical,digitalSignature"])
        # The roots the signatures are checked against: the two throwaway certificates.
        cls.roots = os.path.join(cls.keys, "roots.pem")
        with open(cls.roots, "w") as roots:
            for name in ("cert.pem", "tsa-cert.pem"):
                with open(os.path.join(cls.keys, name)) as f:
                    roots.write(f.read())
        cls.tsa = TimeStampServer(cls.keys)

    @classmethod
    def tearDownClass(cls):
        cls.tsa.stop()
        shutil.rmtree(cls.keys, ignore_errors=True)

    def copy_of_dist(self, name):
        dist = os.path.join(scratch(), name)
        shutil.rmtree(dist, ignore_errors=True)
        shutil.copytree(self.release.dist, dist)
        return dist

    def sign(self, dist, *options):
        return run([RELEASE, "--sign-only", "--out", dist, "--ca", self.roots] + list(options), check=False)

    def test_signed_executable_verifies_and_still_passes_the_inspection(self):
        cases = [
            ("key in the clear", ["--cert", self.cert, "--key", self.key], "signed (SHA-256)"),
            ("encrypted key and its passphrase file",
             ["--cert", self.cert, "--key", self.encrypted_key, "--key-password-file", self.passphrase],
             "signed (SHA-256)"),
            ("time-stamped", ["--cert", self.cert, "--key", self.key, "--timestamp", self.tsa.url],
             "signed (SHA-256, time-stamped)"),
        ]
        for name, options, said in cases:
            with self.subTest(name):
                dist = self.copy_of_dist("signed")
                result = self.sign(dist, *options)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("%s %s and verified" % (EXE_NAME, said), result.stdout)
                self.assertIn("%s %s and verified" % (MSI_NAME, said), result.stdout)
                exe = os.path.join(dist, EXE_NAME)
                msi = os.path.join(dist, MSI_NAME)

                for signed in (exe, msi):
                    verified = run(["osslsigncode", "verify", "-CAfile", self.roots, "-TSA-CAfile", self.roots,
                                    "-in", signed], check=False)
                    self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                    self.assertRegex(verified.stdout, r"Message digest algorithm +: SHA256")
                    self.assertNotIn("Warning", verified.stdout)
                    self.assertIn("Subject: /CN=Larkspan release test", verified.stdout)
                    if "--timestamp" in options:
                        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)
                    else:
                        self.assertIn("Timestamp is not available", verified.stdout)
                    # The same file against the system's roots alone: a self-signed chain is not trusted.
                    self.assertNotEqual(run(["osslsigncode", "verify", "-in", signed], check=False).returncode, 0)
                # The installer holds the signed program, byte for byte.
                unpacked = tempfile.mkdtemp(prefix="signed-msi-", dir=scratch())
                run(["msiextract", "-C", unpacked, msi])
                packed = [os.path.join(folder, name) for folder, _, names in os.walk(unpacked) for name in names]
                self.assertEqual([sha256(path) for path in packed], [sha256(exe)])

                self.assertIsNone(inspection_failures(exe, self.release.build))
                # The signature comes off again to give the reproducible build's bytes.
                unsigned = os.path.join(scratch(), "signature-removed.exe")
                if os.path.exists(unsigned):
                    os.remove(unsigned)
                run(["osslsigncode", "remove-signature", "-in", exe, "-out", unsigned])
                self.assertEqual(sha256(unsigned), sha256(self.release.exe))

                self.assertEqual(run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist, check=False).returncode, 0)
                self.assertEqual(sorted(os.listdir(dist)), sorted(os.listdir(self.release.dist)),
                                 "no key, certificate or by-product left in dist")
                with open(self.key) as f:
                    key_body = f.read().splitlines()[1]
                for secret in ("PRIVATE KEY", key_body, "a throwaway passphrase"):
                    self.assertNotIn(secret, result.stdout + result.stderr)

    def test_refusals_leave_the_dist_folder_as_it_was(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            silent_port = probe.getsockname()[1]
        inside_checkout = os.path.join(SOURCE_DIR, "build", "release-test-key.pem")
        os.makedirs(os.path.dirname(inside_checkout), exist_ok=True)
        shutil.copyfile(self.key, inside_checkout)
        self.addCleanup(os.remove, inside_checkout)
        cases = [
            ("a certificate without its key", ["--cert", self.cert], "needs both"),
            ("a key inside the checkout", ["--cert", self.cert, "--key", inside_checkout], "outside the checkout"),
            ("a wrong passphrase", ["--cert", self.cert, "--key", self.encrypted_key,
                                    "--key-password-file", self.cert], "signing failed"),
            ("a chain the roots do not trust",
             ["--cert", self.cert, "--key", self.key, "--ca", "/etc/ssl/certs/ca-certificates.crt"],
             "does not verify"),
            ("a time-stamp server that is not there",
             ["--cert", self.cert, "--key", self.key, "--timestamp", "http://127.0.0.1:%d/" % silent_port],
             "signing failed"),
        ]
        for name, options, message in cases:
            with self.subTest(name):
                dist = self.copy_of_dist("refused")
                before = {file: sha256(os.path.join(dist, file)) for file in os.listdir(dist)}
                result = self.sign(dist, *options)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual({file: sha256(os.path.join(dist, file)) for file in os.listdir(dist)}, before)


def tree(root):
    """path -> (mode, SHA-256) of every file and folder below root, DEBIAN/ left out."""
    found = {}
    for folder, folders, files in os.walk(root):
        folders[:] = [f for f in folders if os.path.relpath(os.path.join(folder, f), root) != "DEBIAN"]
        for name in folders + files:
            path = os.path.join(folder, name)
            mode = os.lstat(path).st_mode
            found[os.path.relpath(path, root)] = (stat.filemode(mode), None if stat.S_ISDIR(mode) else sha256(path))
    return found


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return text, dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


class LinuxPackage(unittest.TestCase):
    """The package unpacked into a fresh root, as dpkg would lay it out."""

    @classmethod
    def setUpClass(cls):
        skip_without("dpkg-deb", "lintian", "desktop-file-validate", "appstreamcli")
        cls.release = runs()[0]
        cls.root = os.path.join(scratch(), "package-root")
        shutil.rmtree(cls.root, ignore_errors=True)
        run(["dpkg-deb", "-x", cls.release.deb, cls.root])
        cls.control = run(["dpkg-deb", "-f", cls.release.deb]).stdout

    def test_lintian_finds_no_error(self):
        result = run(["lintian", "--fail-on", "error", self.release.deb], check=False, timeout=300)
        print("\nlintian: %s" % (result.stdout.strip() or "nothing to report"), file=sys.stderr)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")

    def test_the_package_holds_what_cmake_install_lays_out(self):
        installed = os.path.join(scratch(), "cmake-install")
        shutil.rmtree(installed, ignore_errors=True)
        umask = os.umask(0o022)  # as packaging/make-deb.sh installs
        try:
            run(["cmake", "--install", os.path.join(self.release.build, "linux-release"), "--prefix", "/usr",
                 "--strip"], env=dict(os.environ, DESTDIR=installed))
        finally:
            os.umask(umask)
        self.assertEqual(tree(self.root), tree(installed))

    def test_control_fields(self):
        fields = dict(re.findall(r"(?m)^([A-Za-z-]+): (.*)$", self.control))
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]), ("larkspan", VERSION, "amd64"))
        # Computed from the binary: the engine and the toolkit it links, with versions.
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsoup-3.0-0", "libc6"):
            self.assertRegex(fields["Depends"], r"(^|, )%s( \(>= [^)]+\))?(,|$)" % re.escape(library))
        self.assertGreater(int(fields["Installed-Size"]), 0)

    def test_layout(self):
        for path in ["usr/bin/larkspan", "usr/lib/larkspan/larkspan-page.so", "usr/share/applications/%s.desktop" % APP_ID,
                     "usr/share/metainfo/%s.metainfo.xml" % APP_ID, "usr/share/doc/larkspan/copyright",
                     "usr/share/doc/larkspan/changelog.gz", "usr/share/man/man1/larkspan.1.gz"]:
            with self.subTest(path):
                self.assertTrue(os.path.isfile(os.path.join(self.root, path)))
        self.assertTrue(os.access(os.path.join(self.root, "usr/bin/larkspan"), os.X_OK))
        with gzip.open(os.path.join(self.root, "usr/share/doc/larkspan/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("larkspan (%s) " % VERSION))

    def test_icons_at_the_usual_sizes(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = os.path.join(self.root, "usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))
                with open(path, "rb") as f:
                    chunks = inspect_exe.png_chunks(f.read())
                width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
                self.assertEqual((width, height, depth, colour), (size, size, 8, 6), "RGBA at its own size")

    def test_desktop_entry(self):
        path = os.path.join(self.root, "usr/share/applications/%s.desktop" % APP_ID)
        result = run(["desktop-file-validate", path], check=False)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        text, entry = desktop_entry(path)
        self.assertEqual(unicodedata.normalize("NFC", text), text)
        self.assertEqual(entry["Name"], "Larkspan")
        self.assertEqual(entry["Categories"], "Office;Finance;")
        self.assertTrue(entry["Comment"] and entry["Comment[vi]"] and entry["Comment"] != entry["Comment[vi]"])
        program, *arguments = entry["Exec"].split(" ")
        self.assertTrue(os.access(os.path.join(self.root, "usr/bin", program), os.X_OK))
        # larkspan: links reach the program as its one argument.
        self.assertEqual(arguments, ["%u"])
        self.assertEqual(entry["MimeType"], "x-scheme-handler/larkspan;")
        self.assertEqual(entry["Icon"], APP_ID)

    def test_appstream_metainfo(self):
        path = os.path.join(self.root, "usr/share/metainfo/%s.metainfo.xml" % APP_ID)
        result = run(["appstreamcli", "validate", "--no-net", "--no-color", path], check=False)
        print("\nappstreamcli: %s" % result.stdout.strip(), file=sys.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), APP_ID + ".desktop")
        self.assertEqual([r.get("version") for r in component.iter("release")][0], VERSION, "the newest first")
        self.assertRegex(component.findtext("screenshots/screenshot/image"), r"^https://")
        self.assertTrue(component.findtext("metadata_license") and component.findtext("project_license"))

    def test_installed_program_starts_and_shows_its_window(self):
        harness.skip_without_display()
        sandbox = harness.Sandbox("release")
        self.addCleanup(sandbox.remove)
        shell = harness.Shell(sandbox, "release", program=os.path.join(self.root, "usr/bin/larkspan"))
        self.addCleanup(shell.kill)
        shell.start()
        wid, width, height = shell.wait_window(timeout=30)
        self.assertGreater(width * height, 0)
        # The desktop entry is matched to the window by its class, so a dock shows one icon.
        classes = re.findall(r'"([^"]*)"', run(["xprop", "-id", str(wid), "WM_CLASS"]).stdout)
        _, entry = desktop_entry(os.path.join(self.root, "usr/share/applications/%s.desktop" % APP_ID))
        self.assertIn(entry["StartupWMClass"], classes)

        # The engine paints from the installed program: the emblem's gold, on the splash
        # and on the connection page that follows it where the production origin is not
        # reachable (a test run's network has none).
        def painted():
            _, _, pixels = harness.read_ppm(shell.screenshot("release-installed.png"))
            return harness.colour_share(pixels, lambda r, g, b: r > 180 and 120 < g < 200 and b < 90) > 0.0003

        harness.wait_until(painted, 20, "the emblem in the installed program's window", interval=0.5)
        self.assertEqual(shell.close(), 0)


if __name__ == "__main__":
    unittest.main()
