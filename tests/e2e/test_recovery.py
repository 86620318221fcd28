"""The shell recovers by itself, with faults injected from outside: the origin down
at start and up later, a server that resets or speaks TLS with a certificate the
engine rejects, a web process killed or stopped after the hand-off. The connection
page is recognised by its pixels: the shell background, the gold emblem and button,
and the reason's own ink in its grey."""

import os
import select
import signal
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time
import unittest

import harness

GOLD_BUTTON = (0xF0, 0xB9, 0x0B)
REASON_GREY = (0xB7, 0xBD, 0xC6)


def near(pixel, colour, tolerance=14):
    return all(abs(pixel[i] - colour[i]) <= tolerance for i in range(3))


def reason_lines(pixels, width, height):
    """The width of each line of the reason's grey text, top to bottom."""
    lines, previous = [], None
    for y in range(height // 3, 2 * height // 3):
        row = pixels[3 * y * width:3 * (y + 1) * width]
        xs = [x // 3 for x in range(0, 3 * width, 3) if near(row[x:x + 3], REASON_GREY, 3)]
        if len(xs) < 3:
            continue
        if previous is None or y - previous > 6:
            lines.append([min(xs), max(xs)])
        else:
            lines[-1] = [min(lines[-1][0], min(xs)), max(lines[-1][1], max(xs))]
        previous = y
    return [right - left for left, right in lines]


# The reasons by the shape of their text on this page (15 px, at most 560 px wide):
# each a wrong reason would not have.
def server_reason(lines):
    return len(lines) == 1 and 250 < lines[0] < 450


def stopped_reason(lines):
    return len(lines) == 1 and lines[0] < 250


def secure_reason(lines):
    return len(lines) == 2 and lines[1] > 150


def no_network_reason(lines):
    return len(lines) == 2 and lines[1] < 150


class Connection:
    """What a screenshot of the connection page shows."""

    def __init__(self, path):
        self.path = path
        self.width, self.height, self.pixels = harness.read_ppm(path)
        self.background = harness.colour_share(self.pixels, lambda r, g, b: near((r, g, b), harness.SHELL_BACKGROUND, 3))
        self.button = harness.colour_share(self.pixels, lambda r, g, b: near((r, g, b), GOLD_BUTTON, 6), step=1)
        self.lines = reason_lines(self.pixels, self.width, self.height)
        # The engine's own error text sat top left; ours is centred and leaves that corner empty.
        corner = [self.pixels[3 * (y * self.width + x):3 * (y * self.width + x) + 3]
                  for y in range(0, 120) for x in range(0, 500, 2)]
        self.corner_light = sum(1 for p in corner if max(p) > 0x40)

    def shown(self):
        return self.background > 0.9 and self.button > 0.002


def wait_connection_page(shell, name, timeout=15):
    def look():
        page = Connection(shell.screenshot(name))
        return page if page.shown() else None
    return harness.wait_until(look, timeout, "the connection page", interval=0.3)


def wait_gone(shell, name, timeout=10):
    return harness.wait_until(lambda: not Connection(shell.screenshot(name)).shown(), timeout,
                              "the connection page to go")


class FaultServer:
    """A loopback server that answers each connection with `serve(connection)` on a
    thread of its own, for at most 120 s; it keeps the time of every connection."""

    def __init__(self, port, serve, context=None):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.origin = "http://127.0.0.1:%d" % self.port
        self.serve = serve
        self.context = context
        self.connections = []
        self.requests = []  # request lines that got through
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        deadline = time.monotonic() + 120
        while not self.stopped.is_set() and time.monotonic() < deadline:
            readable, _, _ = select.select([self.listener], [], [], 0.1)
            if not readable:
                continue
            connection, _ = self.listener.accept()
            self.connections.append(time.monotonic())
            try:
                if self.context is not None:
                    connection.settimeout(5)
                    connection = self.context.wrap_socket(connection, server_side=True)
                self.serve(self, connection)
            except (OSError, ssl.SSLError):
                pass
            finally:
                connection.close()

    def stop(self):
        self.stopped.set()
        self.thread.join(5)
        self.listener.close()


def reset(server, connection):
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def read_request(server, connection):
    connection.settimeout(5)
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = connection.recv(4096)
        if not chunk:
            break
        data += chunk
    if data:
        server.requests.append(data.split(b"\r\n", 1)[0].decode("latin-1"))


def redirect_to(location):
    """Sends the entry page elsewhere; the version check gets a 404 and stays here."""
    def serve(server, connection):
        read_request(server, connection)
        if server.requests and server.requests[-1].startswith("GET /?"):
            head = "HTTP/1.1 302 Found\r\nLocation: %s\r\n" % location
        else:
            head = "HTTP/1.1 404 Not Found\r\n"
        connection.sendall((head + "Content-Length: 0\r\nConnection: close\r\n\r\n").encode())
    return serve


def answer_ok(server, connection):
    read_request(server, connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")


class RecoveryTestCase(harness.ShellTestCase):
    """Each test decides what answers at the shell's origin: nothing, a fault server of
    its own, or the stand-in."""

    def setUp(self):
        pass

    def serve(self, serve, context=None):
        server = FaultServer(0, serve, context)
        self.addCleanup(server.stop)
        return server

    def launch_at(self, name, origin):
        """The shell started in a fresh sandbox with `origin` for its origin."""
        sandbox = harness.Sandbox(name)
        self.addCleanup(sandbox.remove)
        sandbox_env = sandbox.env
        sandbox.env = lambda: dict(sandbox_env(), LARKSPAN_TEST_APP_ORIGIN=origin)
        shell = harness.Shell(sandbox, name)
        self.addCleanup(shell.kill)
        shell.start()
        shell.wait_window()
        return shell

    def up(self):
        self.standin = harness.standin()
        return self.standin


class OriginDown(RecoveryTestCase):

    def test_down_at_start_then_up_hands_over_to_the_entry_url_once(self):
        port = harness.free_port()
        shell = self.launch_at("recovery-down", "http://127.0.0.1:%d" % port)
        launched = time.monotonic()
        page = wait_connection_page(shell, "connection-refused.png")
        with self.subTest("the picture"):
            self.assertEqual((page.width, page.height), (1440, 900))
            self.assertGreater(page.background, 0.9, "the shell background around the page")
            self.assertEqual(page.corner_light, 0, "no engine error text top left")
            self.assertTrue(server_reason(page.lines), page.lines)
        time.sleep(max(0.0, launched + 5 - time.monotonic()))
        standin = harness.standin_on(port)
        entry = harness.wait_until(lambda: standin.entry_requests(), 25, "the entry URL after the origin came back")
        record = standin.wait_record(lambda r: r.get("type") == "page" and r.get("page") == "home", 5,
                                     "the entry page's record")
        time.sleep(2.5)
        with self.subTest("exactly one request of the entry URL, with its query"):
            self.assertEqual([(e["path"], e["query"]) for e in standin.page_requests()], [("/", harness.ENTRY_QUERY)])
            self.assertEqual(len(entry), 1)
        with self.subTest("the page as the init script leaves it"):
            self.assertIs(record["splashFlag"], True)
            self.assertIs(record["desktopInit"], True)
            self.assertEqual(record["bridge"], harness.BOUND_FUNCTIONS)
        wait_gone(shell, "connection-after.png")
        with self.subTest("the failed attempts left no history: a step back goes nowhere"):
            shell.activate()
            shell.click(700, 450)
            shell.key("alt+Left")
            time.sleep(1.5)
            self.assertEqual(len(standin.page_requests()), 1)
            self.assertFalse(Connection(shell.screenshot("connection-back.png")).shown())
        self.close_and_check(shell)


class ServerFaults(RecoveryTestCase):

    def test_a_resetting_server_gets_retries_and_every_key_retries_now(self):
        server = self.serve(reset)
        shell = self.launch_at("recovery-reset", server.origin)
        page = wait_connection_page(shell, "connection-reset.png")
        self.assertTrue(server_reason(page.lines), page.lines)
        shell.activate()
        shell.click(20, 20)
        for key in ("Return", "F5", "ctrl+r"):
            with self.subTest(key=key):
                wait_connection_page(shell, "connection-reset-%s.png" % key)
                pressed = time.monotonic()
                shell.key(key)
                harness.wait_until(lambda: any(t > pressed for t in server.connections), 1.5,
                                   "a retry after %s" % key)
        with self.subTest("closing the window on the connection page ends the program with 0"):
            closed = time.monotonic()
            self.close_and_check(shell)
            self.assertLess(time.monotonic() - closed, 3)

    def test_a_rejected_certificate_is_never_bypassed(self):
        folder = tempfile.mkdtemp(prefix="larkspan-tls-")
        key, certificate = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                        "-days", "1", "-subj", "/CN=127.0.0.1"], capture_output=True, timeout=60, check=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        secure = self.serve(answer_ok, context)
        origin = self.serve(redirect_to("https://127.0.0.1:%d/secure" % secure.port))
        shell = self.launch_at("recovery-tls", origin.origin)
        page = wait_connection_page(shell, "connection-tls.png")
        self.assertTrue(secure_reason(page.lines), page.lines)
        self.assertTrue([r for r in origin.requests if r.startswith("GET /?")], "the entry URL went to the origin")
        # A retry goes to the URL that failed, and fails as securely.
        harness.wait_until(lambda: len(secure.connections) >= 2, 10, "a retry of the secure URL")
        wait_connection_page(shell, "connection-tls-again.png")
        self.assertEqual(secure.requests, [], "a request went through the rejected certificate")
        self.close_and_check(shell)

    def test_an_unresolvable_name_is_no_network(self):
        origin = self.serve(redirect_to("http://larkspan-test.invalid/"))
        shell = self.launch_at("recovery-no-network", origin.origin)
        page = wait_connection_page(shell, "connection-no-network.png")
        self.assertTrue(no_network_reason(page.lines), page.lines)
        self.close_and_check(shell)


class DeadPage(RecoveryTestCase):

    def test_a_killed_web_process_is_reloaded_and_three_in_a_minute_stop(self):
        standin = self.up()
        shell = self.launch("recovery-crash")
        self.wait_handed_off()
        standin.wait_record(lambda r: r.get("type") == "page", 10, "the entry page's record")
        for crash in (1, 2):
            with self.subTest(crash=crash):
                killed_at = standin.clock()
                os.kill(harness.page_web_process(shell), signal.SIGKILL)
                again = standin.wait_request("/", 3, query=harness.ENTRY_QUERY, since=killed_at)
                self.assertLess(again["time"] - killed_at, 2.0, "the same URL again within a second or two")
                record = standin.wait_record(lambda r: r.get("type") == "page" and r["time"] > killed_at, 5,
                                             "the reloaded page's record")
                self.assertIs(record["splashFlag"], True)
                self.assertEqual(record["bridge"], harness.BOUND_FUNCTIONS)
                time.sleep(1.5)
                self.assertEqual(len([e for e in standin.entry_requests() if e["time"] > killed_at]), 1,
                                 "one reload per crash")
        killed_at = standin.clock()
        os.kill(harness.page_web_process(shell), signal.SIGKILL)
        page = wait_connection_page(shell, "connection-crashed.png")
        self.assertTrue(stopped_reason(page.lines), page.lines)
        time.sleep(3)
        self.assertEqual([e for e in standin.entry_requests() if e["time"] > killed_at], [],
                         "the third death in a minute is not reloaded")
        self.close_and_check(shell)


class HungPage(RecoveryTestCase):

    # Program windows that are no question box.
    windows = ()

    def boxes(self, shell):
        return [w for w in shell.windows() if w[0] != shell.wid and w[0] not in self.windows]

    def hang(self, shell):
        """Stops the page's web process and gives it input it must answer."""
        pid = harness.page_web_process(shell)
        self.addCleanup(lambda: os.path.exists("/proc/%d" % pid) and os.kill(pid, signal.SIGCONT))
        os.kill(pid, signal.SIGSTOP)
        shell.activate()
        shell.click(700, 450)
        shell.key("a")
        return pid, time.monotonic()

    def answer(self, shell, keys):
        box = harness.wait_until(lambda: self.boxes(shell), 20, "the hang question")[0]
        harness.run_tool(["xdotool", "windowactivate", "--sync", str(box[0])])
        shell.key(*keys)
        harness.wait_until(lambda: not self.boxes(shell), 5, "the question to go")

    def test_a_stopped_page_is_asked_about_once_and_yes_reloads(self):
        standin = self.up()
        shell = self.launch("recovery-hang")
        self.wait_handed_off()
        standin.wait_record(lambda r: r.get("type") == "page", 10, "the entry page's record")
        pid, stopped = self.hang(shell)
        box = harness.wait_until(lambda: self.boxes(shell), 25, "the hang question")[0]
        with self.subTest("asked once the page has not answered for 10 s"):
            self.assertGreater(time.monotonic() - stopped, 9)
            shell_wid = shell.wid
            shell.wid = box[0]
            _, _, pixels = harness.read_ppm(shell.screenshot("hang-question.png"))
            shell.wid = shell_wid
        with self.subTest("the question in the dark theme the window switched to after its first page"):
            light = harness.colour_share(pixels, lambda r, g, b: min(r, g, b) > 200)
            self.assertLess(light, 0.2, "%.3f of the box is light" % light)
        os.kill(pid, signal.SIGCONT)
        before = standin.clock()
        self.answer(shell, ["Left", "Return"])
        time.sleep(3)
        with self.subTest("No waits: no reload, no second question"):
            self.assertEqual([e for e in standin.entry_requests() if e["time"] > before], [])
            self.assertEqual(self.boxes(shell), [])
        # It answered; a new hang is asked about anew, and Yes reloads.
        self.hang(shell)
        before = standin.clock()
        self.answer(shell, ["Return"])
        standin.wait_request("/", 5, query=harness.ENTRY_QUERY, since=before)
        record = standin.wait_record(lambda r: r.get("type") == "page" and r["time"] > before, 5,
                                     "the reloaded page's record")
        self.assertEqual(record["bridge"], harness.BOUND_FUNCTIONS)
        self.close_and_check(shell)

    def test_yes_reloads_every_window_of_the_stopped_process(self):
        # A second window shares its opener's web process: ending it for the main window
        # ends the second window's page too, which must load again rather than stay a
        # frozen picture. Each window loads once: no end is counted twice.
        standin = self.up()
        standin.post("/__control/home", {"page": "windows"})
        shell = self.launch("recovery-hang-two-windows")
        self.wait_handed_off()
        main = standin.wait_record(lambda r: r.get("type") == "page" and r.get("page") == "windows", 10,
                                   "the windows page")
        left, top, width, height = main["probes"]["own-origin"]
        shell.activate()
        shell.click(left + width // 2, top + height // 2)
        second = harness.wait_until(lambda: [w[0] for w in shell.windows() if w[0] != shell.wid], 15,
                                    "a second window")
        self.windows = tuple(second)
        first = standin.wait_record(lambda r: r.get("type") == "page" and r["href"].endswith("?from=link"), 15,
                                    "the second window's page")
        self.hang(shell)
        before = standin.clock()
        self.answer(shell, ["Return"])
        standin.wait_request("/", 10, query=harness.ENTRY_QUERY, since=before)
        again = standin.wait_record(
            lambda r: r.get("type") == "page" and r["href"].endswith("?from=link") and r["time"] > before, 15,
            "the second window's page loaded again")
        self.assertNotEqual(again["loadId"], first["loadId"])
        time.sleep(3)
        reloads = [r for r in standin.records_of("page", since=before)]
        self.assertEqual(sorted(r["href"].endswith("?from=link") for r in reloads), [False, True],
                         "one new load in each window: %s" % [r["href"] for r in reloads])
        self.assertEqual(len(shell.windows()), 2)
        self.close_and_check(shell)


if __name__ == "__main__":
    unittest.main()
