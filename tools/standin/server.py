#!/usr/bin/env python3
"""Stand-in for the Larkspan web application, for local runs and tests.

Serves the pages of a pretend trading application, the health and version
endpoints, and a control API under /__control/ through which a test changes the
version record, makes the version endpoint misbehave and reads what the server
saw. Loopback only. Python 3 standard library only.
"""

import argparse
import http.server
import ipaddress
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))

# Every slow or endless answer gives up after this long, so a forgotten test
# never leaves a connection open for good.
MAX_ANSWER_SECONDS = 60.0

# Bodies posted to the server are small JSON texts; anything larger is refused.
MAX_POST_BYTES = 1 << 20
# The most teskOpenExternal calls a page makes at once for /__control/flood.
MAX_FLOOD = 20000

DEFAULT_RECORD = {
    "webBuildId": "w1",
    "exeVersionCode": 1,
    "minExeVersionCode": 1,
    "exeVersionName": "1.0.0",
    "exeAvailable": False,
    "exeUrl": "",
    "forceUpdate": False,
}

PAGES = {
    "/": "home",
    "/signals": "signals",
    "/chart": "chart",
    "/trading": "trading",
    "/bridge-test": "bridge-test",
    "/features": "features",
    "/windows": "windows",
}

# What /download answers: a small statement, in the file's name the query gives.
DOWNLOAD_BODY = "Mã,Khối lượng,Giá\nFPT,1000,132.1\nVNM,500,68.4\n".encode("utf-8")


def parse_mode(text):
    """Returns (name, argument) for a valid mode text, or None."""
    if not isinstance(text, str):
        return None
    name, _, arg = text.partition(":")
    if name in ("normal", "malformed", "truncated", "never", "endless", "reset") and not arg:
        return (name, None)
    try:
        if name == "status":
            code = int(arg)
            return (name, code) if 200 <= code <= 999 else None
        if name == "slow":
            seconds = float(arg)
            return (name, seconds) if 0 <= seconds <= MAX_ANSWER_SECONDS else None
        if name == "huge":
            megabytes = float(arg)
            return (name, megabytes) if 0 <= megabytes <= 1024 else None
        if name == "redirect":
            count = int(arg)
            return (name, count) if 0 <= count <= 100 else None
    except ValueError:
        return None
    return None


class State:
    """What the server has seen and what it answers; shared by all handler threads."""

    def __init__(self, log_file):
        self.lock = threading.Lock()
        self.started = time.monotonic()
        self.log_file = log_file
        self.reset()

    def reset(self):
        with self.lock:
            self.log = []
            self.records = []
            self.version_body = json.dumps(DEFAULT_RECORD).encode()
            self.mode = ("normal", None)
            self.bridge_calls = None
            self.flood = 0
            self.landing = None
            self.home = "home"

    def now(self):
        return round(time.monotonic() - self.started, 4)

    def add_request(self, entry):
        with self.lock:
            self.log.append(entry)
            if self.log_file:
                self.log_file.write(json.dumps(entry) + "\n")
                self.log_file.flush()

    def add_record(self, record):
        with self.lock:
            self.records.append(record)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, state, page_template):
        self.state = state
        self.page_template = page_template
        # Set when the server stops: every slow answer waits on it.
        self.stopping = threading.Event()
        family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        self.address_family = family
        super().__init__(address, Handler)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LarkspanStandIn/1"

    def log_message(self, format, *args):
        pass

    # ----- plumbing

    def split_path(self):
        # Split by hand: urlsplit would take a path starting with "//" for a host.
        path, _, query = self.path.partition("?")
        return path or "/", query

    def note_request(self):
        path, query = self.split_path()
        if not path.startswith("/__control/"):
            self.server.state.add_request({
                "method": self.command,
                "path": path,
                "query": query,
                "headers": {k: v for k, v in self.headers.items()},
                "time": self.server.state.now(),
            })
        return path, query

    def read_body(self):
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_POST_BYTES:
            self.close_connection = True
            return None
        return self.rfile.read(length) if length else b""

    def send_bytes(self, status, body, content_type="text/plain; charset=utf-8", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, status, value):
        self.send_bytes(status, json.dumps(value).encode(), "application/json")

    def send_empty(self, status):
        self.send_bytes(status, b"")

    def start_streamed(self, content_length=None):
        """Sends the headers of a 200 answer whose body the caller writes in pieces."""
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Cache-Control", "no-store")
        if content_length is not None:
            self.send_header("Content-Length", str(content_length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def wait(self, seconds):
        """Waits; returns False if the server is stopping."""
        return not self.server.stopping.wait(seconds)

    # ----- methods

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path, query = self.note_request()
        try:
            with self.server.state.lock:
                landing = self.server.state.landing
            if path == "/" and landing is not None:
                self.send_bytes(302, b"", extra=[("Location", landing)])
            elif path == "/":
                with self.server.state.lock:
                    home = self.server.state.home
                self.send_page(home, query)
            elif path in PAGES:
                self.send_page(PAGES[path], query)
            elif path == "/download":
                self.send_download(query)
            elif path == "/go":
                self.send_go(query)
            elif path == "/api/health":
                self.send_bytes(200, b"ok")
            elif path == "/api/app/version":
                self.send_version(query)
            elif path == "/__control/log":
                with self.server.state.lock:
                    log = list(self.server.state.log)
                self.send_json(200, log)
            elif path == "/__control/records":
                with self.server.state.lock:
                    records = list(self.server.state.records)
                self.send_json(200, records)
            elif path == "/__control/version":
                state = self.server.state
                with state.lock:
                    body, mode = state.version_body, state.mode
                mode_text = mode[0] if mode[1] is None else "%s:%s" % mode
                self.send_json(200, {"body": body.decode("utf-8", "replace"), "mode": mode_text})
            elif path == "/__control/clock":
                self.send_json(200, {"time": self.server.state.now()})
            elif path == "/favicon.ico":
                self.send_empty(204)
            else:
                self.send_bytes(404, b"not found")
        except OSError:
            self.close_connection = True

    def do_POST(self):
        path, _ = self.note_request()
        body = self.read_body()
        if body is None:
            self.send_bytes(413, b"body too large or without a length")
            return
        state = self.server.state
        if path == "/__record":
            value = self.decode_json(body)
            if value is _INVALID:
                self.send_bytes(400, b"not JSON")
                return
            record = value if isinstance(value, dict) else {"value": value}
            record.setdefault("time", state.now())
            state.add_record(record)
            self.send_empty(204)
        elif path == "/__control/reset":
            state.reset()
            self.send_json(200, {"ok": True})
        elif path == "/__control/version":
            value = self.decode_json(body)
            if not isinstance(value, dict):
                self.send_bytes(400, b"expected a JSON object")
                return
            if list(value.keys()) == ["raw"] and isinstance(value["raw"], str):
                new_body = value["raw"].encode("utf-8", "surrogatepass")
            else:
                # The posted text itself, so that key order, case and number spelling reach the client as given.
                new_body = body
            with state.lock:
                state.version_body = new_body
            self.send_json(200, {"ok": True})
        elif path == "/__control/mode":
            value = self.decode_json(body)
            mode = parse_mode(value.get("mode")) if isinstance(value, dict) else None
            if mode is None:
                self.send_bytes(400, b"unknown mode")
                return
            with state.lock:
                state.mode = mode
            self.send_json(200, {"ok": True})
        elif path == "/__control/bridge":
            value = self.decode_json(body)
            calls = value.get("calls") if isinstance(value, dict) else None
            if not is_call_list(calls):
                self.send_bytes(400, b"expected {\"calls\": [[...], ...]}")
                return
            with state.lock:
                state.bridge_calls = calls
            self.send_json(200, {"ok": True})
        elif path == "/__control/landing":
            value = self.decode_json(body)
            if not (isinstance(value, dict) and "path" in value and is_landing(value["path"])):
                self.send_bytes(400, b"expected {\"path\": a page other than / or null}")
                return
            landing = value["path"]
            with state.lock:
                state.landing = landing
            self.send_json(200, {"ok": True})
        elif path == "/__control/home":
            value = self.decode_json(body)
            page = value.get("page") if isinstance(value, dict) else None
            if page not in PAGES.values():
                self.send_bytes(400, b"expected {\"page\": <a page's name>}")
                return
            with state.lock:
                state.home = page
            self.send_json(200, {"ok": True})
        elif path == "/__control/flood":
            value = self.decode_json(body)
            count = value.get("count") if isinstance(value, dict) else None
            if not isinstance(count, int) or isinstance(count, bool) or not 0 <= count <= MAX_FLOOD:
                self.send_bytes(400, b"expected {\"count\": 0..%d}" % MAX_FLOOD)
                return
            with state.lock:
                state.flood = count
            self.send_json(200, {"ok": True})
        else:
            self.send_bytes(404, b"not found")

    @staticmethod
    def decode_json(body):
        try:
            return json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return _INVALID

    # ----- answers

    def send_page(self, page, query):
        params = urllib.parse.parse_qs(query)
        if "bridge" in params:
            try:
                calls = json.loads(params["bridge"][0])
            except ValueError:
                calls = None
            if not is_call_list(calls):
                self.send_bytes(400, b"bridge must be a JSON list of calls")
                return
        else:
            with self.server.state.lock:
                calls = self.server.state.bridge_calls
            if calls is None:
                calls = DEFAULT_BRIDGE_CALLS if page == "bridge-test" else []
        with self.server.state.lock:
            flood = self.server.state.flood
        html = self.server.page_template(page, calls, flood)
        self.send_bytes(200, html.encode("utf-8"), "text/html; charset=utf-8")

    def send_go(self, query):
        # A redirect to a page of another loopback origin, for a test's chain of sites.
        target = urllib.parse.parse_qs(query).get("to", [""])[0]
        parts = urllib.parse.urlsplit(target)
        if parts.scheme not in ("http", "https") or not is_loopback(parts.hostname or ""):
            self.send_bytes(400, b"expected ?to=<a loopback http URL>")
            return
        self.send_bytes(302, b"", extra=[("Location", target)])

    def send_download(self, query):
        """An attachment named by the query's name (as given, separators and all); with
        broken=1 the answer promises more than it sends and ends the connection."""
        params = urllib.parse.parse_qs(query)
        name = params.get("name", ["statement.csv"])[0]
        disposition = "attachment; filename*=UTF-8''" + urllib.parse.quote(name, safe="")
        if params.get("broken") == ["1"]:
            self.send_response(200)
            self.send_header("Content-Type", "text/csv; charset=utf-8")
            self.send_header("Content-Disposition", disposition)
            self.send_header("Content-Length", str(len(DOWNLOAD_BODY) * 10000))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(DOWNLOAD_BODY * 100)
            self.wfile.flush()
            self.wait(1.0)
            self.reset_connection()
            return
        self.send_bytes(200, DOWNLOAD_BODY, "text/csv; charset=utf-8", extra=[("Content-Disposition", disposition)])

    def send_version(self, query):
        state = self.server.state
        with state.lock:
            body, (mode, arg) = state.version_body, state.mode
        if mode == "normal":
            self.send_bytes(200, body, "application/json")
        elif mode == "status" and arg in (204, 304):
            # These answers never have a body.
            self.send_response(arg)
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
        elif mode == "status":
            self.send_bytes(arg, body, "application/json")
        elif mode == "malformed":
            self.send_bytes(200, b'{"webBuildId": w1, "exeVersionCode": 1,,', "application/json")
        elif mode == "truncated":
            # Promises the whole record but closes the connection half-way through it.
            self.start_streamed(len(body))
            self.wfile.write(body[: len(body) // 2])
        elif mode == "slow":
            self.send_slowly(body, arg)
        elif mode == "never":
            self.close_connection = True
            self.wait(MAX_ANSWER_SECONDS)
        elif mode == "endless":
            self.send_endless()
        elif mode == "huge":
            self.send_huge(body, int(arg * 1024 * 1024))
        elif mode == "redirect":
            self.send_redirect(query, body, arg)
        elif mode == "reset":
            self.reset_connection()

    def send_slowly(self, body, seconds):
        self.start_streamed(len(body))
        step = seconds / max(len(body), 1)
        for i in range(len(body)):
            self.wfile.write(body[i:i + 1])
            if not self.wait(step):
                return

    def send_endless(self):
        self.start_streamed()
        chunk = b" " * 65536
        deadline = time.monotonic() + MAX_ANSWER_SECONDS
        while time.monotonic() < deadline:
            self.wfile.write(chunk)
            if not self.wait(0.01):
                return

    def send_huge(self, body, padding):
        self.start_streamed(padding + len(body))
        chunk = b" " * 65536
        deadline = time.monotonic() + MAX_ANSWER_SECONDS
        left = padding
        while left > 0:
            if self.server.stopping.is_set() or time.monotonic() > deadline:
                return
            n = min(left, len(chunk))
            self.wfile.write(chunk[:n])
            left -= n
        self.wfile.write(body)

    def send_redirect(self, query, body, count):
        # Each hop carries the number of redirects still to come, so a chain of
        # count redirects ends at the record.
        pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
        hops = [v for k, v in pairs if k == "hop"]
        try:
            left = int(hops[-1]) if hops else count
        except ValueError:
            left = count
        if left <= 0:
            self.send_bytes(200, body, "application/json")
            return
        rest = [(k, v) for k, v in pairs if k != "hop"] + [("hop", str(left - 1))]
        location = "/api/app/version?" + urllib.parse.urlencode(rest)
        self.send_bytes(302, b"", extra=[("Location", location)])

    def reset_connection(self):
        # A zero linger time makes close() send a reset instead of an orderly end.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (OSError, ValueError):
            self.close_connection = True

    def finish(self):
        try:
            super().finish()
        except (OSError, ValueError):
            pass


_INVALID = object()


def is_landing(value):
    """A page other than the entry page, with a query or without; or None for none."""
    if value is None:
        return True
    return isinstance(value, str) and value.partition("?")[0] in PAGES and value.partition("?")[0] != "/"


def is_call_list(value):
    """A list of calls: each an argument list for teskOpenExternal, {"fn": name, "args": [...]},
    or {"unbound": name, "args": [...]} for a name the host never bound."""
    def is_call(c):
        return isinstance(c, list) or (isinstance(c, dict) and isinstance(c.get("args"), list)
                                       and (isinstance(c.get("fn"), str) or isinstance(c.get("unbound"), str)))
    return isinstance(value, list) and all(is_call(c) for c in value)


# What /bridge-test calls when it is given no list of its own: the cases of the
# page bridge's calling contract.
DEFAULT_BRIDGE_CALLS = [
    [],
    ["https://example.com/a", "https://example.com/b"],
    [42],
    [None],
    [""],
    ["  https://example.com/x  \n"],
    ["javascript:alert(1)"],
    ["file:///etc/passwd"],
]


def load_page_template():
    """Returns a function (page, calls) -> HTML text built from the files next to this one."""
    def read(name):
        with open(os.path.join(HERE, name), encoding="utf-8") as f:
            return f.read()

    template, style, script = read("page.html"), read("page.css"), read("page.js")
    bodies = {page: read("page_%s.html" % page.replace("-", "_")) for page in PAGES.values()}

    def build(page, calls, flood=0):
        # Inline JSON must not be able to close the script element it sits in.
        calls_json = json.dumps(calls).replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
        return (template
                .replace("{{STYLE}}", style)
                .replace("{{BODY}}", bodies[page])
                .replace("{{PAGE}}", page)
                .replace("{{BRIDGE_CALLS}}", calls_json)
                .replace("{{FLOOD}}", str(flood))
                .replace("{{SCRIPT}}", script))
    return build


def is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def main(argv):
    parser = argparse.ArgumentParser(description="Stand-in web application for the Larkspan shell (loopback only).")
    parser.add_argument("--port", type=int, default=47615)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--log", help="also append every request to this file, one JSON object a line")
    args = parser.parse_args(argv)
    if not is_loopback(args.host):
        parser.error("the stand-in listens on a loopback address only")

    log_file = open(args.log, "a", encoding="utf-8") if args.log else None
    state = State(log_file)
    try:
        server = Server((args.host, args.port), state, load_page_template())
    except OSError as e:
        print("standin: cannot listen on %s:%d: %s" % (args.host, args.port, e), file=sys.stderr)
        return 1

    def stop(*_):
        server.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    # The port actually bound, so that --port 0 (any free port) can be used.
    print("standin: listening on http://%s:%d" % (args.host, server.server_address[1]), flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.stopping.set()
        server.server_close()
        if log_file:
            log_file.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
