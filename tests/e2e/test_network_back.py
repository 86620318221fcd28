"""The system's network-back signal, end to end: the shell starts on a computer without
a network, its connection page says so, and once the network is there the entry page
loads at once, long before the retry then pending.

The file changes routes, so it runs in a network namespace made for it alone
(tests/e2e/CMakeLists.txt starts it through scripts/isolate.sh, on a display of its
own). There, 127.0.0.2 stands for an origin out on the network: its loopback route is
taken away, so a connection to it fails as on a computer without a network ("network
unreachable"), and GIO's netlink monitor, which sees no default route, calls the
network unavailable. A default route of type local then does both at once: GIO calls
the network available and signals the change, and 127.0.0.2 is delivered on the
loopback again, where the stand-in has listened all along (bound ahead of its route,
which the namespace's ip_nonlocal_bind allows)."""

import os
import shutil
import socket
import time
import unittest

import harness
import test_recovery as recovery

HOST = "127.0.0.2"
NONLOCAL_BIND = "/proc/sys/net/ipv4/ip_nonlocal_bind"
# The retry schedule waits 2, 4, 8, 16, then 30 s, so the fourth failure comes 14 s
# after the first and the fifth retry is due 30 s after it. The first failure comes
# after the start and before the connection page is first seen (which may be a later
# one): the signal comes just after the fourth failure could have come, and anything
# before 30 s after the start is earlier than that fifth retry could be.
SIGNAL_AFTER_SECONDS = 14.5
PENDING_RETRY_SECONDS = 30


def skip_without_own_namespace():
    if os.environ.get("LARKSPAN_TEST_NAMESPACE", "on") == "off":
        raise unittest.SkipTest("LARKSPAN_TEST_NAMESPACE=off: the routes of a shared network are not the test's to change")
    if os.geteuid() != 0:
        raise unittest.SkipTest("not root: no network namespace of the test's own to change routes in")
    if os.environ.get("LARKSPAN_NETWORK_NAMESPACE") != os.readlink("/proc/self/ns/net"):
        raise unittest.SkipTest("not in a network namespace made for this test (run it through scripts/isolate.sh)")
    if shutil.which("ip") is None:
        raise unittest.SkipTest("ip(8) is not installed")


def ip(*args):
    harness.run_tool(["ip"] + list(args))


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


class NetworkBack(recovery.RecoveryTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        skip_without_own_namespace()

    def take_the_network_away(self):
        self.assertEqual(harness.run_tool(["ip", "route", "show", "default"]).strip(), "",
                         "the namespace starts without a default route")
        ip("route", "del", "local", "127.0.0.0/8", "dev", "lo", "table", "local")
        self.addCleanup(ip, "route", "add", "local", "127.0.0.0/8", "dev", "lo", "table", "local")
        with open(NONLOCAL_BIND) as f:
            before = f.read()
        write(NONLOCAL_BIND, "1")
        self.addCleanup(write, NONLOCAL_BIND, before)
        with socket.socket() as probe:
            probe.bind((HOST, 0))
            port = probe.getsockname()[1]
            with self.assertRaises(OSError, msg="%s is still reachable" % HOST):
                probe.connect((HOST, port))
        return port

    def bring_the_network_back(self):
        ip("route", "add", "local", "default", "dev", "lo", "table", "main")
        self.addCleanup(ip, "route", "del", "local", "default", "dev", "lo", "table", "main")

    def test_the_network_back_retries_at_once_and_loads_the_entry_url_once(self):
        port = self.take_the_network_away()
        started = time.monotonic()
        shell = self.launch_at("network-back", "http://%s:%d" % (HOST, port))
        page = recovery.wait_connection_page(shell, "network-down.png", timeout=25)
        first_page = time.monotonic()
        with self.subTest("the connection page says the computer has no network"):
            self.assertTrue(recovery.no_network_reason(page.lines), page.lines)
        # The stand-in is up while the network is still down: no retry reaches it.
        standin = harness.standin_on(port, host=HOST, reachable=False)
        time.sleep(max(0.0, first_page + SIGNAL_AFTER_SECONDS - time.monotonic()))
        self.assertTrue(recovery.Connection(shell.screenshot("network-still-down.png")).shown(),
                        "the connection page went before the network came back")
        self.bring_the_network_back()
        harness.wait_until(lambda: standin.entry_requests(), 5, "the entry URL after the network came back")
        loaded = time.monotonic()
        record = standin.wait_record(lambda r: r.get("type") == "page" and r.get("page") == "home", 5,
                                     "the entry page's record")
        with self.subTest("at once on the signal, long before the retry then pending"):
            self.assertLess(loaded, started + PENDING_RETRY_SECONDS)
        time.sleep(2.5)
        with self.subTest("exactly one request of the entry URL, with its query"):
            self.assertEqual([(e["path"], e["query"]) for e in standin.page_requests()], [("/", harness.ENTRY_QUERY)])
        with self.subTest("the page as the init script leaves it"):
            self.assertIs(record["splashFlag"], True)
            self.assertEqual(record["bridge"], harness.BOUND_FUNCTIONS)
        recovery.wait_gone(shell, "network-back.png")
        self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
