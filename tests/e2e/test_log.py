"""The program's log on the Linux shell: where it is, what a start, a failed version
check, a crash recovery and a link the desktop could not open write to it, that a
cookie or a token in a page's address never reaches it, and that a log folder that
cannot be written changes nothing."""

import os
import re
import signal
import sqlite3
import time
import unittest

import harness
import update_helpers

SECRET_COOKIE = "cookie-c00k1e-secret"
SECRET_TOKEN = "token-t0k3n-secret"
LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (info|warning|error) [a-z0-9]+: ")


def log_file(sandbox):
    return os.path.join(sandbox.home, ".local", "state", "larkspan", "larkspan.log")


def read_log(sandbox):
    with open(log_file(sandbox), encoding="utf-8") as f:
        return f.read().splitlines()


def seed_cookie(sandbox):
    """A cookie for the stand-in's host in the profile's jar, as a login leaves one."""
    profile = os.path.join(sandbox.data_home, "Larkspan")
    os.makedirs(profile, mode=0o700, exist_ok=True)
    with sqlite3.connect(os.path.join(profile, "cookies.sqlite")) as jar:
        jar.execute("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT, "
                    "expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)")
        jar.execute("INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, isSecure, isHttpOnly, "
                    "sameSite) VALUES ('session', ?, '127.0.0.1', '/', ?, ?, 0, 1, 0)",
                    (SECRET_COOKIE, int(time.time()) + 86400, int(time.time())))


class ProgramLog(harness.ShellTestCase):

    def start(self, name, before=None):
        sandbox = harness.Sandbox(name)
        self.addCleanup(sandbox.remove)
        if before:
            before(sandbox)
        shell = harness.Shell(sandbox, name)
        self.addCleanup(shell.kill)
        shell.start()
        shell.wait_window()
        return sandbox, shell

    def test_a_start_a_failed_check_and_a_crash_recovery_and_no_secret(self):
        self.standin.post("/__control/mode", {"mode": "status:503"})
        # A page whose address carries a token, as a sign-in's return does.
        self.standin.post("/__control/landing", {"path": "/signals?session=" + SECRET_TOKEN})
        sandbox, shell = self.start("log-start", before=seed_cookie)
        self.wait_handed_off()
        self.standin.wait_record(lambda r: r.get("type") == "page", 10, "the landing page's record")
        harness.wait_until(lambda: update_helpers.version_checks(self.standin), 15, "a version check")
        killed_at = self.standin.clock()
        os.kill(harness.page_web_process(shell), signal.SIGKILL)
        self.standin.wait_record(lambda r: r.get("type") == "page" and r["time"] > killed_at, 10,
                                 "the reloaded page's record")
        self.close_and_check(shell)

        lines = read_log(sandbox)
        for line in lines:
            self.assertRegex(line, LINE)
        text = "\n".join(lines)
        self.assertRegex(lines[0], r" info start: Larkspan \d+\.\d+\.\d+ \(version code %d\) on Linux .*, WebKitGTK "
                         r"\d+\.\d+\.\d+ \(GTK 3\.\d+\.\d+\); application %s$"
                         % (harness.VERSION_CODE, re.escape(harness.ORIGIN)))
        self.assertRegex(text, r"warning update: version check: status 503, 0 bytes")
        self.assertIn("warning recovery: main window: the page's content process ended", text)
        self.assertTrue(lines[-1].endswith("info start: the main window closed: the program ends"), lines[-1])
        self.assertNotIn(SECRET_TOKEN, text)
        self.assertNotIn(SECRET_COOKIE, text)
        self.assertNotIn("session=", text)

    def test_a_link_the_desktop_cannot_open_is_written_down_by_its_host_alone(self):
        # Longer than one argument of a new program may be: the default URL handler
        # cannot be started for it. The short link after it opens as ever.
        too_long = "https://example.com/%s/%s?session=%s" % (SECRET_TOKEN, "p" * (140 * 1024), SECRET_TOKEN)
        self.standin.post("/__control/bridge", {"calls": [[too_long], ["https://example.com/opened"]]})
        sandbox, shell = self.start("log-link")
        self.wait_handed_off()
        self.standin.wait_record(lambda r: r.get("type") == "bridge-done", 20, "the page's bridge calls")
        harness.wait_until(lambda: sandbox.opened() == ["https://example.com/opened"], 10, "the short link opened")
        failed = re.compile(r" warning link: the link to https://example\.com could not be opened: "
                            r"g-exec-error-quark \d+ Failed to execute child process .*\(Argument list too long\)$")
        harness.wait_until(lambda: any(failed.search(line) for line in read_log(sandbox)), 10,
                           "the failed launch in the log")
        self.close_and_check(shell)
        text = "\n".join(read_log(sandbox))
        self.assertNotIn(SECRET_TOKEN, text)
        self.assertNotIn("ppp", text)
        self.assertNotIn("/opened", text)

    def test_a_log_folder_that_cannot_be_written_changes_nothing(self):
        def block(sandbox):
            state = os.path.join(sandbox.home, ".local", "state")
            os.makedirs(state)
            with open(os.path.join(state, "larkspan"), "w") as f:
                f.write("a file where the log's folder would be\n")
        sandbox, shell = self.start("log-blocked", before=block)
        self.wait_handed_off()
        self.standin.wait_record(lambda r: r.get("type") == "page", 10, "the entry page's record")
        self.close_and_check(shell)
        self.assertTrue(os.path.isfile(os.path.join(sandbox.home, ".local", "state", "larkspan")))

    def test_xdg_state_home_is_the_log_folder_when_set(self):
        def state_home(sandbox):
            sandbox.state_home = os.path.join(sandbox.root, "state")
            env = sandbox.env
            sandbox.env = lambda: dict(env(), XDG_STATE_HOME=sandbox.state_home)
        sandbox, shell = self.start("log-xdg", before=state_home)
        self.wait_handed_off()
        self.close_and_check(shell)
        with open(os.path.join(sandbox.state_home, "larkspan", "larkspan.log"), encoding="utf-8") as f:
            self.assertIn(" info start: Larkspan ", f.readline())
        self.assertFalse(os.path.exists(log_file(sandbox)))


if __name__ == "__main__":
    unittest.main()
