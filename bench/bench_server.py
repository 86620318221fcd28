"""The bench's server: the splash's warm-up, the version record and the entry pages of
each kind of run, on the loopback origin the bench preset is built for, every request
stamped on this process's monotonic clock."""
import http.server
import json
import os
import socket
import struct
import sys
import threading
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
PORT_WAIT_SECONDS = 600
WAIT_SECONDS = 30   # for any one event of a run
# The entry page of the recovery runs: its script tells the server it runs.
ALIVE_PAGE = (b"<!doctype html><html><head><meta charset=\"utf-8\"><title>Larkspan</title></head><body>"
              b"<script>fetch(\"/bench/alive\", {method: \"POST\"});</script></body></html>")


class Events:
    """What the server saw, stamped on this process's monotonic clock."""

    def __init__(self):
        self.cond = threading.Condition()
        self.batch = 100  # bridge calls timed together
        self.reset("idle", 0)

    def reset(self, mode, calls):
        with self.cond:
            self.mode, self.calls = mode, calls
            self.health = self.entry = self.result = None
            self.alive = []       # each time the recovery page's script ran
            self.resets = []      # each entry request answered with a reset
            self.down_for = 0.0   # seconds after the first reset that the entry URL stays down
            self.before_calls = None  # run when the bridge page is about to call; it waits

    def note(self, name, value):
        with self.cond:
            if getattr(self, name) is None:
                setattr(self, name, value)
            self.cond.notify_all()

    def append(self, name, value):
        with self.cond:
            getattr(self, name).append(value)
            self.cond.notify_all()

    def wait_count(self, name, count, timeout):
        with self.cond:
            self.cond.wait_for(lambda: len(getattr(self, name)) >= count, timeout)
            values = getattr(self, name)
            return values[count - 1] if len(values) >= count else None

    def wait(self, name, timeout=WAIT_SECONDS):
        with self.cond:
            self.cond.wait_for(lambda: getattr(self, name) is not None, timeout)
            return getattr(self, name)


def make_server(port, events):
    idle_page = open(os.path.join(BENCH, "idle.html"), "rb").read()
    bridge_page = open(os.path.join(BENCH, "bridge.html"), "rb").read()
    record = json.dumps({"webBuildId": "w1", "exeVersionCode": 1, "minExeVersionCode": 1,
                         "exeVersionName": "1.0.0", "exeAvailable": False, "exeUrl": "",
                         "forceUpdate": False}).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def answer(self, body, content_type, isolated=False):
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            if isolated:
                self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            now = time.monotonic()
            path = self.path.split("?", 1)[0]
            if path == "/api/health":
                events.note("health", now)
                self.answer(b"ok", "text/plain")
            elif path == "/api/app/version":
                self.answer(record, "application/json")
            elif path == "/":
                if events.mode == "recovery" and events.down_for and (
                        not events.resets or now < events.resets[0] + events.down_for):
                    events.append("resets", now)
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self.close_connection = True
                    return
                events.note("entry", now)
                if events.mode == "recovery":
                    self.answer(ALIVE_PAGE, "text/html")
                elif events.mode == "bridge":
                    self.answer(bridge_page.replace(b"__CALLS__", str(events.calls).encode()).replace(
                        b"__BATCH__", str(events.batch).encode()), "text/html", True)
                else:
                    self.answer(idle_page, "text/html")
            else:
                self.send_error(404)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if self.path == "/bench/result":
                events.note("result", json.loads(body))
                self.answer(b"", "text/plain")
            elif self.path == "/bench/calling":
                # The page waits for this answer before its first call.
                if events.before_calls is not None:
                    events.before_calls()
                self.answer(b"", "text/plain")
            elif self.path == "/bench/alive":
                events.append("alive", time.monotonic())
                self.answer(b"", "text/plain")
            else:
                self.send_error(404)

    # The port is the one the shell is built for; outside a namespace of its own a
    # developer's stand-in may hold it: wait a while for that to end.
    deadline = time.monotonic() + PORT_WAIT_SECONDS
    while True:
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            print(f"bench: port {port} is in use, waiting", file=sys.stderr, flush=True)
            time.sleep(5)
    server.daemon_threads = True
    return server
