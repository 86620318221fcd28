"""The Linux shell as a program of the user's desktop: the desktop knows its windows by
the desktop entry's class, what it hands to the desktop (a link) comes with a startup
id so that it may come to the front, and a download that the process's end cut off
leaves no file once the program starts again."""

import json
import os
import re
import signal
import sys
import unittest

import harness

# Records each launch's arguments and the startup id GIO gave it.
STARTUP_RECORDER = r'''import json, os, sys
with open(sys.argv[1], "a", encoding="utf-8") as f:
    f.write(json.dumps({"args": sys.argv[2:], "startup": os.environ.get("DESKTOP_STARTUP_ID")}) + "\n")
'''
LINK = "https://news.example/market?day=1"


def install_startup_recorder(sandbox):
    """The sandbox's URL handler as a desktop entry that asks for startup notification,
    recording into the returned file."""
    script = os.path.join(sandbox.root, "startup_recorder.py")
    launched = os.path.join(sandbox.root, "launched.jsonl")
    with open(script, "w") as f:
        f.write(STARTUP_RECORDER)
    with open(os.path.join(sandbox.data_home, "applications", "larkspan-test-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nStartupNotify=true\n"
                "Exec=%s %s %s %%u\n" % (sys.executable, script, launched)
                + "MimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n")
    return launched


def launches(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def network_processes(shell):
    """The pids of the shell's WebKitNetworkProcess children."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/comm" % entry) as f:
                name = f.read().strip()
        except OSError:
            continue
        if parent == shell.process.pid and name.startswith("WebKitNetworkP"):
            found.append(int(entry))
    return found


class Desktop(harness.ShellTestCase):

    def test_the_desktop_knows_the_window_and_its_links_by_the_entry(self):
        self.standin.post("/__control/bridge", {"calls": [[LINK]]})
        sandbox = harness.Sandbox("desktop-identity")
        self.addCleanup(sandbox.remove)
        launched = install_startup_recorder(sandbox)
        shell = harness.Shell(sandbox, "desktop-identity")
        self.addCleanup(shell.kill)
        shell.start()
        shell.wait_window()
        with self.subTest("WM_CLASS: the application id, and the entry's StartupWMClass"):
            classes = re.findall(r'"([^"]*)"', harness.run_tool(["xprop", "-id", str(shell.wid), "WM_CLASS"]))
            self.assertEqual(classes, ["com.larkspan.Larkspan", "Larkspan"])
        with self.subTest("a link reaches the browser with a startup id"):
            [launch] = harness.wait_until(lambda: launches(launched), 15, "the link's launch")
            self.assertEqual(launch["args"], [LINK])
            self.assertTrue(launch["startup"], "no DESKTOP_STARTUP_ID: the browser may open behind the window")
        self.close_and_check(shell)


class InterruptedDownload(harness.ShellTestCase):

    def start(self, sandbox, name):
        shell = harness.Shell(sandbox, name)
        self.addCleanup(shell.kill)
        since = self.standin.clock()
        shell.start()
        shell.wait_window()
        layout = self.standin.wait_record(lambda r: r.get("type") == "layout" and r["time"] > since, 30,
                                          "the features page")
        shell.activate()
        return shell, layout

    def test_the_file_of_a_download_cut_off_by_the_process_end_is_gone_at_the_next_start(self):
        self.standin.post("/__control/landing", {"path": "/features"})
        sandbox = harness.Sandbox("desktop-download")
        self.addCleanup(sandbox.remove)
        folder = os.path.join(sandbox.home, "Downloads")
        os.makedirs(folder)
        # An empty file of the user's own, of the name a download then takes the next of.
        with open(os.path.join(folder, "mine.csv"), "w"):
            pass

        def files():
            return sorted(os.listdir(folder))

        shell, layout = self.start(sandbox, "desktop-download-1")
        shell.click(*layout["rects"]["download"])
        harness.wait_until(lambda: "statement.csv" in files(), 15, "a finished download")
        # The broken download's answer stalls for a second before it breaks; the network
        # process is stopped as soon as the file is claimed, so that the download can
        # neither end nor fail before the program's end.
        shell.click(*layout["rects"]["download-broken"])
        harness.wait_until(lambda: "broken.csv" in files(), 10, "the broken download's file")
        for pid in network_processes(shell):
            os.kill(pid, signal.SIGSTOP)
        os.killpg(shell.process.pid, signal.SIGKILL)
        shell.process.wait(10)
        left = files()
        self.assertIn("broken.csv", left, "the process's end left the file (the fault this test is for)")

        shell, _ = self.start(sandbox, "desktop-download-2")
        harness.wait_until(lambda: "broken.csv" not in files(), 10,
                           "the unfinished download's file to go (left: %s)" % left)
        self.assertEqual(files(), ["mine.csv", "statement.csv"],
                         "the unfinished download's file and the engine's part of it go, and nothing else")
        self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
