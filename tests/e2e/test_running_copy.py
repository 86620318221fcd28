"""The program on the user's desktop, one running copy per profile (a later start hands
its link over and ends), the window back where the user left it, and the command line.
The sandbox has a session bus of its own, so the copies of this file never meet
another file's."""

import os
import re
import signal
import subprocess
import time

import harness

TOKEN = "SEEDED-9f3c"
LOCK_FILE = "running-copy.lock"


def wm_geometry(wid):
    """The client's (left, top, width, height) on the screen, as xwininfo tells it."""
    info = harness.run_tool(["xwininfo", "-id", str(wid)])
    value = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
    return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")


def net_wm_state(wid):
    return harness.run_tool(["xprop", "-id", str(wid), "_NET_WM_STATE"], check=False)


def active_window():
    found = harness.run_tool(["xdotool", "getactivewindow"], check=False).strip()
    return int(found) if found.isdigit() else None


def children(pid, name):
    """The processes called name that pid started, from /proc."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(n) for n in f.read().split()]
    named = []
    for child in found:
        try:
            with open("/proc/%d/comm" % child) as f:
                if f.read().strip() == name:
                    named.append(child)
        except FileNotFoundError:
            pass
    return named


def holds_lock(pid, path):
    """Whether pid holds a flock on the file at path, as /proc/locks tells it."""
    try:
        inode = os.stat(path).st_ino
    except FileNotFoundError:
        return False
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if len(fields) > 5 and fields[1] == "FLOCK" and fields[4] == str(pid) and \
                    fields[5].endswith(":%d" % inode):
                return True
    return False


def program_names(sandbox):
    """The program's names owned on the sandbox's session bus."""
    listed = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                            env=sandbox.env(), capture_output=True, text=True, timeout=10, check=True).stdout
    return re.findall(r'string "(com\.larkspan\.Larkspan[^"]*)"', listed)


def read_log(sandbox):
    with open(os.path.join(sandbox.home, ".local", "state", "larkspan", "larkspan.log"), encoding="utf-8") as f:
        return f.read()


def settled(read, timeout=5):
    """The reading once two in a row agree (the window manager moves a window in steps)."""
    last = read()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.3)
        now = read()
        if now == last:
            return now
        last = now
    return last


class RunningCopy(harness.ShellTestCase):

    def start_in(self, sandbox, name, args=()):
        shell = harness.Shell(sandbox, name, args=args)
        self.addCleanup(shell.kill)
        shell.start()
        shell.wait_window()
        return shell

    def sandbox(self, name):
        sandbox = harness.Sandbox(name)
        self.addCleanup(sandbox.remove)
        return sandbox

    def placement_file(self, sandbox):
        return os.path.join(sandbox.data_home, "Larkspan", "window-placement")

    def test_a_later_start_hands_its_link_over_and_ends(self):
        sandbox = self.sandbox("second-start")
        first = self.start_in(sandbox, "second-start-first")
        self.wait_handed_off()
        entry_loaded = self.wait_page("home", since=0)["time"]
        # Minimised, so that the raise has something to undo.
        harness.run_tool(["xdotool", "windowminimize", "--sync", str(first.wid)])
        harness.wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(first.wid), 5, "the window minimised")

        second = harness.Shell(sandbox, "second-start-second",
                               args=["larkspan://open/chart?token=%s#week" % TOKEN])
        self.addCleanup(second.kill)
        began = time.monotonic()
        second.start()
        status = second.process.wait(10)
        took = time.monotonic() - began
        self.assertEqual(status, 0, "a later start ends with 0")
        self.assertLess(took, 2.0, "a later start ends within 2 s")

        # The running copy opens the link in its window, which is back and focused.
        chart = self.standin.wait_request("/chart", 10, since=entry_loaded)
        self.assertEqual(chart["query"], "token=" + TOKEN)
        self.wait_page("chart", since=entry_loaded)
        harness.wait_until(lambda: active_window() == first.wid, 5, "the first window active")
        self.assertNotIn("_NET_WM_STATE_HIDDEN", net_wm_state(first.wid))
        self.assertEqual(len(first.windows()), 1, "no second program window")

        # A start without a link only brings the window forward.
        harness.run_tool(["xdotool", "windowminimize", "--sync", str(first.wid)])
        harness.wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(first.wid), 5, "the window minimised")
        third = harness.Shell(sandbox, "second-start-third")
        self.addCleanup(third.kill)
        third.start()
        self.assertEqual(third.process.wait(10), 0)
        harness.wait_until(lambda: active_window() == first.wid, 5, "the first window active again")
        self.close_and_check(first)

        # Both copies wrote to the one log: the hand-over and the link's path, never its query.
        with open(os.path.join(sandbox.home, ".local", "state", "larkspan", "larkspan.log"), encoding="utf-8") as f:
            text = f.read()
        self.assertIn("start: handed over to the running copy with a link", text)
        self.assertRegex(text, r"info link: opening the link [^\n]*: /chart\n")
        self.assertNotIn(TOKEN, text)
        self.assertNotIn("token=", text)

    def test_a_link_given_at_start_opens_after_the_entry_page(self):
        sandbox = self.sandbox("start-link")
        shell = self.start_in(sandbox, "start-link", args=["larkspan:/trading?account=%s" % TOKEN])
        self.wait_handed_off()
        trading = self.standin.wait_request("/trading", 15)
        self.assertEqual(trading["query"], "account=" + TOKEN)
        entry = self.standin.entry_requests()[0]
        self.assertLess(entry["time"], trading["time"], "the entry page first, as without a link")
        self.wait_page("trading", since=entry["time"])
        self.close_and_check(shell)

    def test_links_that_leave_the_origin_open_nothing(self):
        sandbox = self.sandbox("bad-link")
        shell = self.start_in(sandbox, "bad-link", args=["larkspan://open/../../etc/passwd", "--no-such-option"])
        self.wait_handed_off()
        home = self.wait_page("home", since=0)
        for link in ("larkspan://evil.example/chart", "larkspan://open@127.0.0.2/chart", "javascript:alert(1)"):
            other = harness.Shell(sandbox, "bad-link-later", args=[link])
            self.addCleanup(other.kill)
            other.start()
            self.assertEqual(other.process.wait(10), 0, link)
        time.sleep(1)
        pages = [e for e in self.standin.page_requests() if e["time"] > home["time"]]
        self.assertEqual(pages, [], "nothing but the entry page was loaded")
        self.assertEqual(sandbox.opened(), [], "nothing went to the browser")
        self.assertTrue(shell.running())
        self.close_and_check(shell)

    def test_without_a_session_bus_the_program_still_starts(self):
        sandbox = self.sandbox("no-bus")
        sandbox.bus_address = "unix:path=" + os.path.join(sandbox.root, "no-bus-here")
        shell = self.start_in(sandbox, "no-bus")
        self.wait_handed_off()
        self.close_and_check(shell)

    def test_a_later_start_while_the_first_is_still_starting_hands_over(self):
        sandbox = self.sandbox("starting")
        first = harness.Shell(sandbox, "starting-first")
        self.addCleanup(first.kill)
        first.start()
        # Held still once it holds the profile, long before its name can be on the bus.
        lock = os.path.join(sandbox.data_home, "Larkspan", LOCK_FILE)
        harness.wait_until(lambda: holds_lock(first.process.pid, lock), 10, "the first copy's lock", interval=0.01)
        os.kill(first.process.pid, signal.SIGSTOP)
        self.addCleanup(lambda: first.running() and os.kill(first.process.pid, signal.SIGCONT))
        self.assertEqual(program_names(sandbox), [], "no name on the bus yet")

        second = harness.Shell(sandbox, "starting-second", args=["larkspan://open/chart?token=%s" % TOKEN])
        self.addCleanup(second.kill)
        second.start()
        time.sleep(0.3)
        self.assertIsNone(second.process.poll(), "the later start waits for the running copy")
        os.kill(first.process.pid, signal.SIGCONT)
        self.assertEqual(second.process.wait(10), 0)

        first.wait_window()
        chart = self.standin.wait_request("/chart", 15)
        self.assertEqual(chart["query"], "token=" + TOKEN)
        self.assertEqual(len(first.windows()), 1, "one program window")
        self.assertIn("start: handed over to the running copy with a link", read_log(sandbox))
        self.close_and_check(first)

    def test_a_running_copy_that_does_not_answer_is_told_of_after_two_seconds(self):
        sandbox = self.sandbox("hung")
        first = self.start_in(sandbox, "hung-first")
        self.wait_handed_off()
        harness.wait_until(lambda: program_names(sandbox), 10, "the first copy's name on the bus")
        os.kill(first.process.pid, signal.SIGSTOP)
        self.addCleanup(lambda: first.running() and os.kill(first.process.pid, signal.SIGCONT))

        second = harness.Shell(sandbox, "hung-second")
        self.addCleanup(second.kill)
        began = time.monotonic()
        second.start()
        second.wait_window()
        self.assertGreaterEqual(time.monotonic() - began, 2.0, "the notice after the two seconds' wait")
        second.activate()
        second.key("Return")
        self.assertEqual(second.process.wait(10), 0)
        self.assertIn("error start: the running copy did not answer within two seconds", read_log(sandbox))

        os.kill(first.process.pid, signal.SIGCONT)
        self.assertEqual(len(first.windows()), 1)
        self.close_and_check(first)

    def test_without_a_session_bus_a_second_start_leaves_the_profile_to_the_first(self):
        sandbox = self.sandbox("no-bus-second")
        sandbox.bus_address = "unix:path=" + os.path.join(sandbox.root, "no-bus-here")
        first = self.start_in(sandbox, "no-bus-first")
        home = self.wait_page("home", since=0)

        second = harness.Shell(sandbox, "no-bus-second", args=["larkspan://open/chart"])
        self.addCleanup(second.kill)
        second.start()
        # The box that says the running copy cannot be reached, and no window of the program.
        second.wait_window()
        window_type = harness.run_tool(["xprop", "-id", str(second.wid), "_NET_WM_WINDOW_TYPE"])
        self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", window_type, "the notice, not a program window")
        self.assertEqual(len(first.windows()), 1)
        second.activate()
        second.key("Return")
        self.assertEqual(second.process.wait(10), 0)

        pages = [e for e in self.standin.page_requests() if e["time"] > home["time"]]
        self.assertEqual(pages, [], "the link went nowhere: no copy could take it")
        self.assertEqual(len(self.standin.entry_requests()), 1, "one copy on the profile")
        self.assertIn("error start: no session bus: the running copy cannot be reached, and this copy does not "
                      "open its profile", read_log(sandbox))
        self.close_and_check(first)

    def test_a_profile_that_cannot_be_locked_asks_the_bus(self):
        sandbox = self.sandbox("unlockable")
        profile = os.path.join(sandbox.data_home, "Larkspan")
        os.makedirs(profile, mode=0o700)
        # A link in the lock file's place is never followed, so nothing is locked.
        elsewhere = os.path.join(sandbox.root, "elsewhere")
        os.symlink(elsewhere, os.path.join(profile, LOCK_FILE))
        first = self.start_in(sandbox, "unlockable-first")
        home = self.wait_page("home", since=0)
        harness.wait_until(lambda: program_names(sandbox), 10, "the first copy's name on the bus")

        second = harness.Shell(sandbox, "unlockable-second", args=["larkspan://open/chart"])
        self.addCleanup(second.kill)
        second.start()
        self.assertEqual(second.process.wait(10), 0)
        self.standin.wait_request("/chart", 10, since=home["time"])
        self.assertEqual(len(first.windows()), 1)
        self.assertFalse(os.path.lexists(elsewhere))
        text = read_log(sandbox)
        self.assertEqual(text.count("warning start: the profile's lock cannot be taken"), 2, "both copies said it")
        self.assertIn("start: handed over to the running copy with a link", text)
        self.close_and_check(first)

    def test_version_and_help_print_and_end(self):
        for option, expected in (("--version", r"^Larkspan \d+\.\d+\.\d+ \(version code \d+\)\n$"),
                                 ("--help", r"^Usage: larkspan \[OPTION\] \[LINK\]\n(.|\n)*--version")):
            # No display needed: the options are read before GTK starts.
            env = {"PATH": os.environ.get("PATH", ""), "HOME": "/nonexistent"}
            done = subprocess.run([harness.SHELL_BIN, option], env=env, capture_output=True, text=True, timeout=10)
            self.assertEqual(done.returncode, 0, option)
            self.assertRegex(done.stdout, expected)

    def test_the_window_comes_back_where_it_was_left(self):
        sandbox = self.sandbox("placement")
        shell = self.start_in(sandbox, "placement-1")
        first_placement = settled(lambda: wm_geometry(shell.wid))
        self.wait_handed_off()
        # Moved and resized as the user would, through the window manager.
        harness.run_tool(["wmctrl", "-i", "-r", "0x%x" % shell.wid, "-e", "0,200,150,1200,760"])
        moved = settled(lambda: wm_geometry(shell.wid))
        self.assertNotEqual(moved, first_placement)
        self.close_and_check(shell)
        self.assertTrue(os.path.exists(self.placement_file(sandbox)))

        again = self.start_in(sandbox, "placement-2")
        self.assertEqual(settled(lambda: wm_geometry(again.wid)), moved, "back where it was left")
        # Maximised, it comes back maximised, and its normal size is the one before.
        harness.run_tool(["wmctrl", "-i", "-r", "0x%x" % again.wid, "-b", "add,maximized_vert,maximized_horz"])
        harness.wait_until(lambda: "MAXIMIZED_HORZ" in net_wm_state(again.wid), 5, "the window maximised")
        settled(lambda: wm_geometry(again.wid))
        self.close_and_check(again)

        third = self.start_in(sandbox, "placement-3")
        harness.wait_until(lambda: "MAXIMIZED_HORZ" in net_wm_state(third.wid), 5, "maximised again")
        harness.run_tool(["wmctrl", "-i", "-r", "0x%x" % third.wid, "-b", "remove,maximized_vert,maximized_horz"])
        harness.wait_until(lambda: "MAXIMIZED_HORZ" not in net_wm_state(third.wid), 5, "the window restored")
        self.assertEqual(settled(lambda: wm_geometry(third.wid)), moved, "its normal rectangle kept")
        self.close_and_check(third)

    def test_a_corrupt_state_file_gives_the_first_placement(self):
        fresh = self.sandbox("placement-fresh")
        shell = self.start_in(fresh, "placement-fresh")
        expected = settled(lambda: wm_geometry(shell.wid))
        self.close_and_check(shell)

        sandbox = self.sandbox("placement-corrupt")
        path = self.placement_file(sandbox)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        for corrupt in (b"larkspan window placement 1\nmonitor 0 0 19", b"\x00\xff" * 300,
                        b"larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 0 0 99999999 5\n"
                        b"maximised 0\npositioned 1\n"):
            with open(path, "wb") as f:
                f.write(corrupt)
            shell = self.start_in(sandbox, "placement-corrupt")
            self.assertEqual(settled(lambda: wm_geometry(shell.wid)), expected)
            self.assertNotIn("MAXIMIZED", net_wm_state(shell.wid))
            self.close_and_check(shell)

    def test_a_window_on_a_monitor_that_is_gone_comes_back_inside_the_screen(self):
        sandbox = self.sandbox("placement-gone")
        path = self.placement_file(sandbox)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # Left on the right of a 1920 x 1080 screen; the next start has 1024 x 768 only.
        with open(path, "w") as f:
            f.write("larkspan window placement 1\nmonitor 0 0 1920 1080 96\nnormal 1300 500 1200 700\n"
                    "maximised 0\npositioned 1\n")
        small = harness.Shell(sandbox, "placement-gone", program=os.path.join(harness.SOURCE_DIR, "scripts",
                                                                              "xvfb-session.sh"),
                              args=[harness.SHELL_BIN])
        small.process = None
        env = dict(sandbox.env())
        env.pop("DISPLAY", None)
        env["LARKSPAN_XVFB_SCREEN"] = "1024x768"
        output = open(harness.artifact_path("placement-gone.out"), "w")
        self.addCleanup(output.close)
        process = subprocess.Popen([small.program] + small.args, env=env, cwd=sandbox.home, stdout=output,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        small.process = process
        self.addCleanup(small.kill)
        self.wait_handed_off(timeout=20)
        # The window as placed there, read back from what it keeps at its close.
        time.sleep(1)
        # The session's end (SIGTERM) closes it as the user's close does.
        program = children(process.pid, os.path.basename(harness.SHELL_BIN))
        self.assertEqual(len(program), 1, "the program under the display's script")
        os.kill(program[0], signal.SIGTERM)
        harness.wait_until(lambda: not os.path.exists("/proc/%d" % program[0]) or
                           open("/proc/%d/stat" % program[0]).read().split(")")[1].split()[0] == "Z",
                           15, "the program's end")
        self.assertEqual(process.wait(15), 0)
        with open(path) as f:
            kept = f.read()
        monitor = [int(n) for n in re.search(r"^monitor (.*)$", kept, re.M).group(1).split()]
        normal = [int(n) for n in re.search(r"^normal (.*)$", kept, re.M).group(1).split()]
        self.assertEqual(monitor[:4], [0, 0, 1024, 768])
        left, top, width, height = normal
        self.assertGreaterEqual(left, 0)
        self.assertGreaterEqual(top, 0)
        self.assertLessEqual(left + width, 1024)
        self.assertLessEqual(top + height, 768)


if __name__ == "__main__":
    import unittest
    unittest.main()
