"""The Windows installer of the release (dist/Larkspan-vVERSION.msi): its tables read back
with msitools, and the package installed, upgraded and removed by Wine's msiexec, each
life in a fresh Wine prefix whose user folder is a test folder (Wine links the desktop
into the home folder).

    python3 -m unittest -v test_installer     (scripts/test.sh release: under Xvfb)

The release runs are test_release's, shared. A second installer one version higher is
built from a copy of the same sources with packaging/set-version.sh, and the stand-in
WebView2 runtime of the Wine launch tests from the same copy's test build.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import test_release
from test_release import EXE_NAME, JOBS, SOURCE_DIR, VERSION, run, scratch, sha256, skip_without

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "windows"))
import wine_harness  # noqa: E402

MSI_NAME = "Larkspan-v%s.msi" % VERSION
UPGRADE_CODE = "{6C0B5B38-2F52-4C3E-9A57-0E6F1B7D4A21}"
RUNTIME_KEY = r"HKCU\SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_VERSION = "120.0.2210.91"
RUNTIME_LOCATION = r"C:\standin-runtime\Application"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# msiexec's status for a refused install, as a Linux exit status carries it (8 bits).
ERROR_INSTALL_FAILURE = 1603


def higher_version():
    major, minor, patch = VERSION.split(".")
    return "%s.%s.%d" % (major, minor, int(patch) + 1)


def release_msi():
    return os.path.join(test_release.runs()[0].dist, MSI_NAME)


def table(msi, name):
    """The rows of one table as dicts, from msiinfo's export (tab-separated, three header
    lines: the names, the types, the table's name and keys)."""
    lines = run(["msiinfo", "export", msi, name]).stdout.splitlines()
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[3:] if line]


def summary(msi):
    return dict(line.split(": ", 1) for line in run(["msiinfo", "suminfo", msi]).stdout.splitlines() if ": " in line)


class _Copy:
    """The release's sources copied and set one version higher, with the program of that
    version packed as an installer, and the stand-in runtime built from them."""

    def __init__(self):
        source = os.path.join(test_release.runs()[0].work, "source")
        self.root = os.path.join(scratch(), "higher-version")
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.copytree(source, self.root, ignore=lambda folder, names: ["build"] if folder == source else [])
        self.version = higher_version()
        # The project's version alone is not enough: the build names what disagrees.
        cmake_lists = os.path.join(self.root, "CMakeLists.txt")
        with open(cmake_lists, encoding="utf-8") as f:
            text = f.read()
        with open(cmake_lists, "w", encoding="utf-8") as f:
            f.write(text.replace("project(larkspan VERSION %s " % VERSION, "project(larkspan VERSION %s " % self.version))
        self.disagreeing = run(["cmake", "--preset", "windows-release"], check=False, cwd=self.root, timeout=300)
        shutil.rmtree(os.path.join(self.root, "build"), ignore_errors=True)

        run([os.path.join(self.root, "packaging", "set-version.sh"), self.version, "2027-01-15"], cwd=self.root)
        for preset, target in (("windows-release", "larkspan"), ("windows", "standin_webview2")):
            run(["cmake", "--preset", preset], cwd=self.root, timeout=300)
            run(["cmake", "--build", "--preset", preset, "-j", JOBS, "--target", target], cwd=self.root, timeout=1800)
        self.exe = os.path.join(self.root, "build", "windows-release", "src", "main", "entry", "Larkspan.exe")
        self.standin = os.path.join(self.root, "build", "windows", "tests", "windows", "launch",
                                    "standin_webview2.dll")
        icon = os.path.join(self.root, "build", "windows-release", "src", "resources", "larkspan.ico")
        self.msi = run([os.path.join(self.root, "packaging", "windows", "make-msi.sh"), self.exe, icon, self.version,
                        os.path.join(scratch(), "higher-dist")], cwd=self.root,
                       env=dict(os.environ, SOURCE_DATE_EPOCH="1800000000")).stdout.strip()


_copy = None


def copy():
    global _copy
    if _copy is None:
        _copy = _Copy()
    return _copy


class VersionSource(unittest.TestCase):
    """The version is written once; the files that hold it again are checked by the build."""

    def test_a_new_project_version_alone_stops_the_build_naming_each_file(self):
        skip_without("cmake")
        result = copy().disagreeing
        self.assertNotEqual(result.returncode, 0)
        for path in ("packaging/debian/changelog", "packaging/linux/com.larkspan.Larkspan.metainfo.xml",
                     "packaging/linux/larkspan.1", "src/resources/larkspan.manifest"):
            self.assertIn(path, result.stderr)
        self.assertIn("packaging/set-version.sh %s" % copy().version, result.stderr)

    def test_set_version_writes_each_file_and_refuses_what_windows_installer_cannot_compare(self):
        # The script and the files it writes, in a folder of their own.
        root = tempfile.mkdtemp(prefix="set-version-", dir=scratch())
        files = ["CMakeLists.txt", "packaging/set-version.sh", "packaging/debian/changelog",
                 "packaging/linux/com.larkspan.Larkspan.metainfo.xml", "packaging/linux/larkspan.1",
                 "src/resources/larkspan.manifest"]
        for name in files:
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE_DIR, name), os.path.join(root, name))
        script = os.path.join(root, "packaging", "set-version.sh")
        before = {name: sha256(os.path.join(root, name)) for name in files}
        for version, date in (("1.0", "2027-01-15"), ("1.0.0.1", "2027-01-15"), ("256.0.0", "2027-01-15"),
                              ("1.2.65536", "2027-01-15"), ("01.0.0", "2027-01-15"), ("1.0.0/", "2027-01-15"),
                              ("1.0.0 ; touch x", "2027-01-15"), ("2.0.0", "2027-13-45"), ("2.0.0", "today")):
            with self.subTest(version=version, date=date):
                result = run([script, version, date], check=False)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual({name: sha256(os.path.join(root, name)) for name in files}, before)

        run([script, "2.10.300", "2027-01-15"])
        run([script, "2.10.300", "2027-01-15"])  # a second run adds no second entry
        with open(os.path.join(root, "packaging/debian/changelog"), encoding="utf-8") as f:
            changelog = f.read()
        self.assertTrue(changelog.startswith("larkspan (2.10.300) stable; urgency=medium\n"))
        self.assertEqual(changelog.count("larkspan (2.10.300)"), 1)
        self.assertIn("larkspan (%s) " % VERSION, changelog, "the earlier entries stay")
        self.assertEqual(run(["dpkg-parsechangelog", "-l", os.path.join(root, "packaging/debian/changelog"),
                              "-S", "Date"]).stdout.strip(), "Fri, 15 Jan 2027 12:00:00 +0000")
        metainfo = test_release.ElementTree.parse(os.path.join(root, "packaging/linux/com.larkspan.Larkspan.metainfo.xml"))
        releases = [(r.get("version"), r.get("date")) for r in metainfo.iter("release")]
        self.assertEqual(releases[0], ("2.10.300", "2027-01-15"))
        self.assertEqual(len(releases), len({v for v, _ in releases}))
        with open(os.path.join(root, "packaging/linux/larkspan.1"), encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith('.TH LARKSPAN 1 2027-01-15 "Larkspan 2.10.300" '))
        with open(os.path.join(root, "src/resources/larkspan.manifest"), encoding="utf-8") as f:
            self.assertIn('name="Larkspan" version="2.10.300.0"', f.read())
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            self.assertIn("project(larkspan VERSION 2.10.300 ", f.read())


class InstallerTables(unittest.TestCase):
    """What the installer will do, read from its tables."""

    @classmethod
    def setUpClass(cls):
        skip_without("msiinfo", "msidump", "msiextract")
        cls.msi = release_msi()

    def test_installs_for_the_user_alone_without_administrator_rights(self):
        info = summary(self.msi)
        self.assertEqual(info["Template"], "x64;1033")
        # Word count: 2 compressed, 8 elevation not needed.
        self.assertEqual(int(info["Source"].split()[0]) & 0x8, 0x8)
        properties = {row["Property"]: row["Value"] for row in table(self.msi, "Property")}
        self.assertNotIn("ALLUSERS", properties)
        self.assertNotIn("MSIINSTALLPERUSER", properties)
        directories = {row["Directory"]: (row["Directory_Parent"], row["DefaultDir"])
                       for row in table(self.msi, "Directory")}
        self.assertEqual(directories["INSTALLDIR"], ("UserProgramsFolder", "Larkspan"))
        self.assertEqual(directories["UserProgramsFolder"], ("LocalAppDataFolder", "Programs"))
        machine_folders = {"ProgramFilesFolder", "ProgramFiles64Folder", "CommonAppDataFolder", "WindowsFolder",
                           "SystemFolder", "System64Folder", "CommonFilesFolder"}
        self.assertEqual(machine_folders & {parent for parent, _ in directories.values()} & set(directories), set())
        for row in table(self.msi, "Registry"):
            with self.subTest(registry=row["Key"]):
                self.assertEqual(row["Root"], "1", "HKCU only")
        for row in table(self.msi, "CustomAction"):
            with self.subTest(action=row["Action"]):
                # 0x800: runs in the system's context, with the installer service's rights.
                self.assertEqual(int(row["Type"]) & 0x800, 0)
        self.assertEqual(table(self.msi, "ServiceInstall"), [])

    def test_the_shortcut_and_the_scheme(self):
        shortcuts = {row["Shortcut"]: row for row in table(self.msi, "Shortcut")}
        self.assertEqual(sorted(shortcuts), ["DesktopLarkspan", "StartMenuLarkspan"])
        for name, folder in (("StartMenuLarkspan", "ProgramMenuFolder"), ("DesktopLarkspan", "DesktopFolder")):
            with self.subTest(name):
                row = shortcuts[name]
                self.assertEqual((row["Directory_"], row["Name"], row["Target"], row["Arguments"], row["WkDir"]),
                                 (folder, "Larkspan", "[#LarkspanExe]", "", "INSTALLDIR"))
        files = table(self.msi, "File")
        self.assertEqual([(f["File"], f["FileName"]) for f in files], [("LarkspanExe", "Larkspan.exe")])
        scheme = sorted((row["Key"], row["Name"], row["Value"]) for row in table(self.msi, "Registry")
                        if row["Key"].startswith("Software\\Classes"))
        self.assertEqual(scheme, [
            ("Software\\Classes\\larkspan", "", "URL:Larkspan"),
            ("Software\\Classes\\larkspan", "URL Protocol", ""),
            ("Software\\Classes\\larkspan\\DefaultIcon", "", '"[#LarkspanExe]",0'),
            ("Software\\Classes\\larkspan\\shell\\open\\command", "", '"[#LarkspanExe]" -- "%1"'),
        ])

    def test_the_taskbar_groups_the_shortcut_and_the_window_by_the_programs_path(self):
        # Neither carries an explicit AppUserModelID, so Windows matches the pinned
        # shortcut and the running window by the path the shortcut names; an ID on only
        # one of them would split them into two buttons.
        self.assertNotIn("MsiShortcutProperty", run(["msiinfo", "tables", self.msi]).stdout.split())
        program = run(["strings", "-a", "-e", "l", os.path.join(test_release.runs()[0].dist, EXE_NAME)]).stdout + \
            run(["strings", "-a", os.path.join(test_release.runs()[0].dist, EXE_NAME)]).stdout
        self.assertNotIn("AppUserModelID", program)
        self.assertNotIn("System.AppUserModel", program)

    def test_upgrades_in_place_and_refuses_an_older_version(self):
        properties = {row["Property"]: row["Value"] for row in table(self.msi, "Property")}
        self.assertEqual(properties["ProductVersion"], VERSION)
        self.assertEqual(properties["UpgradeCode"].upper(), UPGRADE_CODE)
        self.assertEqual(properties["ARPHELPLINK"], "https://larkspan.example/")
        self.assertEqual(properties["Manufacturer"], "Larkspan Trading Technologies")
        upgrades = sorted((row["VersionMin"], row["VersionMax"], row["ActionProperty"])
                          for row in table(self.msi, "Upgrade"))
        self.assertEqual(upgrades, [("", VERSION, "WIX_UPGRADE_DETECTED"), (VERSION, "", "WIX_DOWNGRADE_DETECTED")])
        conditions = {row["Condition"]: row["Description"] for row in table(self.msi, "LaunchCondition")}
        self.assertIn("A newer version of Larkspan is already installed", conditions["NOT WIX_DOWNGRADE_DETECTED"])
        sequence = {row["Action"]: int(row["Sequence"]) for row in table(self.msi, "InstallExecuteSequence")}
        # The older product goes once this one is validated, before any file of it is laid down.
        self.assertLess(sequence["InstallValidate"], sequence["RemoveExistingProducts"])
        self.assertLess(sequence["RemoveExistingProducts"], sequence["InstallFiles"])

    def test_each_action_runs_where_what_it_needs_is_there(self):
        # (before, action, after): the properties set between the search for an earlier
        # install and the costing; the command found before the deferred action is written;
        # the user data removed after the program, inside the transaction.
        order = [("AppSearch", "WithDesktopShortcut", "CostInitialize"),
                 ("AppSearch", "RepairOnReinstall", "CostInitialize"),
                 ("InstallValidate", "FindCommandProcessor", "InstallInitialize"),
                 ("RemoveFiles", "RemoveUserData", "InstallFinalize")]
        for name in ("InstallExecuteSequence", "InstallUISequence"):
            sequence = {row["Action"]: int(row["Sequence"]) for row in table(self.msi, name)}
            for before, action, after in order:
                if action not in sequence and name == "InstallUISequence":
                    continue
                with self.subTest(sequence=name, action=action):
                    self.assertLess(sequence[before], sequence[action])
                    self.assertLess(sequence[action], sequence[after])

    def test_holds_the_released_program_and_the_build_moment_nowhere(self):
        unpacked = tempfile.mkdtemp(prefix="msi-", dir=scratch())
        run(["msiextract", "-C", unpacked, self.msi])
        found = [os.path.join(folder, name) for folder, _, names in os.walk(unpacked) for name in names]
        self.assertEqual([os.path.basename(path) for path in found], ["Larkspan.exe"])
        self.assertEqual(sha256(found[0]), sha256(os.path.join(test_release.runs()[0].dist, EXE_NAME)))
        commit_time = int(run(["git", "log", "-1", "--format=%ct", "HEAD"], cwd=SOURCE_DIR).stdout)
        created = int(run(["/usr/bin/python3", "-B", os.path.join(SOURCE_DIR, "packaging", "windows",
                                                                   "msi-summary.py"), "time", self.msi]).stdout)
        self.assertEqual(created, commit_time)


def shortcut_target(path):
    """The target path and working folder of a shell link (.lnk) as Wine writes them: the
    LinkInfo's local base path and the WORKING_DIR string."""
    with open(path, "rb") as f:
        data = f.read()
    (flags,) = struct.unpack_from("<I", data, 0x14)
    offset = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        (size,) = struct.unpack_from("<H", data, offset)
        offset += 2 + size
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, _, _, _, base_path = struct.unpack_from("<IIIII", data, offset)
        target = data[offset + base_path:data.index(b"\0", offset + base_path)].decode("latin-1")
        offset += size
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "working"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            (count,) = struct.unpack_from("<H", data, offset)
            offset += 2
            strings[name] = data[offset:offset + 2 * count].decode("utf-16-le").rstrip("\0")
            offset += 2 * count
    return target, strings.get("working"), strings.get("arguments", "")


class InstallerPrefix(wine_harness.WinePrefix):
    """A fresh prefix of its own whose home folder is a test folder; Wine's menu builder
    stays off, so no Linux menu entry is made for the shortcuts."""

    def __init__(self, name):
        prefix = wine_harness.WinePrefix.from_environment(name)
        super().__init__(prefix.path)
        shutil.rmtree(self.path, ignore_errors=True)
        self.home = tempfile.mkdtemp(prefix="home-", dir=scratch())

    def env(self, extra=None):
        extra = dict(extra or {})
        extra.setdefault("HOME", self.home)
        extra["WINEDLLOVERRIDES"] = ";".join(filter(None, [extra.get("WINEDLLOVERRIDES"), "winemenubuilder.exe="]))
        return super().env(extra)

    def msiexec(self, *args, env=None):
        log = os.path.join(self.home, "msiexec.log")
        result = self.run(["msiexec"] + list(args) + ["/qn", "/l*v", wine_harness.windows_path(log)], env=env,
                          timeout=120)
        with open(log, encoding="utf-8", errors="replace") as f:
            result.log = f.read()
        return result

    def local(self, *parts):
        return os.path.join(self.user_folder(), "AppData", "Local", *parts)

    def program(self):
        return self.local("Programs", "Larkspan", "Larkspan.exe")

    def start_menu_shortcut(self):
        return os.path.join(self.user_folder(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs", "Larkspan.lnk")

    def desktop_shortcut(self):
        return os.path.join(self.user_folder(), "Desktop", "Larkspan.lnk")

    def registry(self, key):
        """name -> data of the key's values ("" the default value); None when the key is missing."""
        result = self.run(["reg", "query", key])
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.decode(errors="replace").splitlines():
            found = re.match(r"^    (.*?)    (REG_\w+)    ?(.*)$", line)
            if found:
                values["" if found.group(1) == "(Default)" else found.group(1)] = found.group(3)
        return values

    def installed_products(self):
        """DisplayVersion of each Larkspan entry under Apps and features."""
        listing = self.run(["reg", "query", UNINSTALL_KEY, "/s"]).stdout.decode(errors="replace")
        return [block for block in listing.split("\r\n\r\n" if "\r\n" in listing else "\n\n")
                if re.search(r"DisplayName\s+REG_SZ\s+Larkspan\b", block)]


def file_version(exe):
    with open(exe, "rb") as f:
        resources = test_release.inspect_exe.PeFile(f.read()).resources()
    block = resources[(test_release.inspect_exe.RT_VERSION, 1, test_release.inspect_exe.LANG_EN_US)]
    _, _, children, _ = test_release.inspect_exe.parse_version_node(block)
    return {key: value.rstrip("\0") for child in children if child[0] == "StringFileInfo"
            for table_ in child[2] for key, value, _ in table_[2]}["FileVersion"]


class _WineTest(unittest.TestCase):
    prefix_name = None

    @classmethod
    def setUpClass(cls):
        skip_without("msiinfo")
        try:
            cls.wine = InstallerPrefix(cls.prefix_name)
        except RuntimeError as error:
            raise unittest.SkipTest(str(error))
        cls.msi = release_msi()
        # Not held between programs (WinePrefix.hold): msiexec under a held prefix has
        # been seen to keep its output open past its end.
        cls.wine.boot()

    @classmethod
    def tearDownClass(cls):
        cls.wine.kill()
        shutil.rmtree(cls.wine.path, ignore_errors=True)

    def start_from_the_shortcut(self):
        """The program started as the Start-menu shortcut starts it, on the stand-in
        runtime; the process, its window and the stand-in's log."""
        runtime = self.wine.unix_path(RUNTIME_LOCATION + "\\" + RUNTIME_VERSION + r"\EBWebView\x64")
        os.makedirs(runtime, exist_ok=True)
        shutil.copy(copy().standin, os.path.join(runtime, "EmbeddedBrowserWebView.dll"))
        self.wine.reg_import(values=[(RUNTIME_KEY, "pv", RUNTIME_VERSION), (RUNTIME_KEY, "location", RUNTIME_LOCATION)])
        log = os.path.join(tempfile.mkdtemp(prefix="start-", dir=scratch()), "standin.jsonl")
        target, _, arguments = shortcut_target(self.wine.start_menu_shortcut())
        process = self.wine.start([target] + ([arguments] if arguments else []),
                                  env={"LARKSPAN_STANDIN_LOG": wine_harness.windows_path(log)})
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        window = wine_harness.wait_for_window("^Larkspan$", timeout=60)
        return process, window, log

    def close(self, process, window):
        subprocess.run(["wmctrl", "-i", "-c", hex(window)], timeout=10)
        return self.wine.wait(process, timeout=30)

    def install(self, msi, *properties):
        result = self.wine.msiexec("/i", wine_harness.windows_path(msi), *properties)
        self.assertEqual(result.returncode, 0, result.log[-3000:])
        return result


class InstalledProgram(_WineTest):
    """The release's installer, installed once with msiexec /i /qn."""

    prefix_name = "installer-installed"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        result = cls.wine.msiexec("/i", wine_harness.windows_path(cls.msi))
        if result.returncode != 0:
            raise AssertionError("msiexec /i failed (%d):\n%s" % (result.returncode, result.log[-3000:]))
        cls.user = "C:\\users\\" + os.path.basename(cls.wine.user_folder())
        cls.installed = cls.user + r"\AppData\Local\Programs\Larkspan\Larkspan.exe"

    def test_the_program_the_shortcut_and_the_scheme(self):
        self.assertEqual(sha256(self.wine.program()), sha256(os.path.join(test_release.runs()[0].dist, EXE_NAME)))
        target, working, arguments = shortcut_target(self.wine.start_menu_shortcut())
        self.assertEqual((target, working, arguments), (self.installed, self.installed[:-len("Larkspan.exe")], ""))
        self.assertFalse(os.path.exists(self.wine.desktop_shortcut()), "the desktop shortcut is off by default")
        self.assertEqual(self.wine.registry(r"HKCU\Software\Classes\larkspan"),
                         {"": "URL:Larkspan", "URL Protocol": ""})
        self.assertEqual(self.wine.registry(r"HKCU\Software\Classes\larkspan\shell\open\command"),
                         {"": '"%s" -- "%%1"' % self.installed})
        entries = self.wine.installed_products()
        self.assertEqual(len(entries), 1)
        for name, value in (("DisplayVersion", VERSION), ("Publisher", "Larkspan Trading Technologies"),
                            ("HelpLink", "https://larkspan.example/")):
            self.assertRegex(entries[0], r"%s\s+REG_SZ\s+%s(\r?\n|$)" % (name, re.escape(value)))

    def test_the_shortcuts_target_starts_on_the_runtime(self):
        skip_without("wmctrl", "xdotool")
        process, window, log = self.start_from_the_shortcut()
        self.assertTrue(wine_harness.wait_until(lambda: os.path.exists(log) and os.path.getsize(log) > 0, 30),
                        "the program reached the stand-in runtime")
        self.assertEqual(self.close(process, window), 0)


class RunningCopy(_WineTest):
    """Wine's msiexec has no Restart Manager: it neither asks to close a running copy nor
    closes it. What it shows is the other half: a program file in use is never left half
    replaced; its replacement waits for a restart, and msiexec says so (3010)."""

    prefix_name = "installer-running"

    def test_an_upgrade_over_a_running_copy_leaves_it_whole_and_asks_for_a_restart(self):
        skip_without("wmctrl", "xdotool")
        self.install(self.msi)
        before = sha256(self.wine.program())
        process, window, _ = self.start_from_the_shortcut()
        result = self.wine.msiexec("/i", wine_harness.windows_path(copy().msi))
        ERROR_SUCCESS_REBOOT_REQUIRED = 3010
        self.assertEqual(result.returncode, ERROR_SUCCESS_REBOOT_REQUIRED & 0xFF, result.log[-3000:])
        self.assertIsNone(process.poll(), "the running copy was left alone")
        self.assertEqual(sha256(self.wine.program()), before, "the running program is whole, as it was")
        pending = self.wine.registry(r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager")
        self.assertIn("Larkspan\\Larkspan.exe", pending.get("PendingFileRenameOperations", ""))
        self.assertEqual(self.close(process, window), 0)


class UpgradeAndDowngrade(_WineTest):
    prefix_name = "installer-upgrade"

    def test_a_higher_version_replaces_in_place_an_older_one_is_refused_the_same_one_repairs(self):
        higher = copy()
        self.install(self.msi)
        self.assertEqual(file_version(self.wine.program()), VERSION + ".0")

        self.install(higher.msi)
        self.assertEqual(sha256(self.wine.program()), sha256(higher.exe))
        self.assertEqual(file_version(self.wine.program()), higher.version + ".0")
        self.assertEqual(os.listdir(os.path.dirname(self.wine.program())), ["Larkspan.exe"])
        entries = self.wine.installed_products()
        self.assertEqual(len(entries), 1, "one program in Apps and features")
        self.assertIn(higher.version, entries[0])
        self.assertTrue(os.path.exists(self.wine.start_menu_shortcut()))

        refused = self.wine.msiexec("/i", wine_harness.windows_path(self.msi))
        self.assertEqual(refused.returncode, ERROR_INSTALL_FAILURE & 0xFF, refused.log[-3000:])
        self.assertEqual(sha256(self.wine.program()), sha256(higher.exe))
        self.assertEqual(len(self.wine.installed_products()), 1)

        os.remove(self.wine.program())
        self.install(higher.msi)
        self.assertEqual(sha256(self.wine.program()), sha256(higher.exe), "the same version again repairs")


class Removal(_WineTest):
    prefix_name = "installer-removal"

    def seed_user_data(self, local):
        """A profile with a login, two logs, and the self-check's profile and report under
        `local` (a Linux path); their paths."""
        cookies = os.path.join(local, "Larkspan", "WebView2", "EBWebView", "Default", "Cookies")
        check_profile = os.path.join(local, "Larkspan", "SelfCheck", "WebView2", "EBWebView", "Default", "Cookies")
        for profile in (cookies, check_profile):
            os.makedirs(os.path.dirname(profile), exist_ok=True)
            with open(profile, "w") as f:
                f.write("session=a login\n")
        files = [os.path.join(local, "Larkspan", name) for name in ("larkspan.log", "larkspan.1.log", "self-check.txt")]
        for path in files:
            with open(path, "w") as f:
                f.write("a line\n")
        return [cookies, check_profile] + files

    def assert_gone(self):
        self.assertFalse(os.path.exists(os.path.dirname(self.wine.program())))
        self.assertFalse(os.path.exists(self.wine.start_menu_shortcut()))
        self.assertFalse(os.path.exists(self.wine.desktop_shortcut()))
        self.assertIsNone(self.wine.registry(r"HKCU\Software\Classes\larkspan"))
        self.assertIsNone(self.wine.registry(r"HKCU\Software\Larkspan\Installer"))
        self.assertEqual(self.wine.installed_products(), [])

    def test_removal_keeps_the_profile_and_the_log_unless_asked(self):
        kept = self.seed_user_data(self.wine.local())
        self.install(self.msi, "DESKTOPSHORTCUT=1")
        self.assertTrue(os.path.exists(self.wine.desktop_shortcut()))
        self.assertEqual(shortcut_target(self.wine.desktop_shortcut())[0],
                         shortcut_target(self.wine.start_menu_shortcut())[0])
        self.install(copy().msi)
        self.assertTrue(os.path.exists(self.wine.desktop_shortcut()), "an upgrade keeps the desktop shortcut")

        result = self.wine.msiexec("/x", wine_harness.windows_path(copy().msi))
        self.assertEqual(result.returncode, 0, result.log[-3000:])
        self.assert_gone()
        self.assertEqual([path for path in kept if not os.path.exists(path)], [], "the profile and the logs stay")
        self.assertTrue(os.path.isdir(self.wine.local("Programs")), "the shared Programs folder stays")

        self.install(self.msi)
        result = self.wine.msiexec("/x", wine_harness.windows_path(self.msi), "REMOVEUSERDATA=1")
        self.assertEqual(result.returncode, 0, result.log[-3000:])
        self.assert_gone()
        self.assertFalse(os.path.exists(self.wine.local("Larkspan")),
                         "the profiles, the logs, the report and their folder are gone")


if __name__ == "__main__":
    unittest.main()
