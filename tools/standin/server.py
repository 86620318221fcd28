#!/usr/bin/env python3
"""Stand-in for the Larkspan web application, for local runs and tests.

Serves the pages of a pretend trading application, the health and version
endpoints, and a control API under /__control/ through which a test changes the
version record, makes the version endpoint misbehave and reads what the server
saw. Loopback only. Python 3 standard library only.
"""

import argparse
import collections
import http.server
import ipaddress
import json
import os
import signal
import socket
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "http"))
import bad_answers  # noqa: E402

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

# The headers of the version endpoint's bad answers besides their length.
STREAMED = bad_answers.JSON + (("Cache-Control", "no-store"),)

# What /download answers: a small statement, in the file's name the query gives.
DOWNLOAD_BODY = "Mã,Khối lượng,Giá\nFPT,1000,132.1\nVNM,500,68.4\n".encode("utf-8")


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

    def raw(self):
        """The connection for one of the bad answers, which end it."""
        self.close_connection = True
        return bad_answers.Connection(self.connection, MAX_ANSWER_SECONDS, self.server.stopping)

    # ----- methods

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path, query = self.note_request()
        answer = GET_ROUTES.get(path, Handler.answer_not_found)
        try:
            answer(self, path, query)
        except OSError:
            self.close_connection = True

    def do_POST(self):
        path, _ = self.note_request()
        body = self.read_body()
        if body is None:
            self.send_bytes(413, b"body too large or without a length")
            return
        control = CONTROLS.get(path)
        if control is not None:
            self.apply_control(control, body)
        else:
            POST_ROUTES.get(path, Handler.answer_not_found)(self, path, body)

    @staticmethod
    def decode_json(body):
        try:
            return json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return _INVALID

    # ----- answers to GET

    def answer_not_found(self, path, _):
        self.send_bytes(404, b"not found")

    def answer_entry(self, path, query):
        state = self.server.state
        with state.lock:
            landing, home = state.landing, state.home
        if landing is not None:
            self.send_bytes(302, b"", extra=[("Location", landing)])
        else:
            self.send_page(home, query)

    def answer_page(self, path, query):
        self.send_page(PAGES[path], query)

    def answer_health(self, path, query):
        self.send_bytes(200, b"ok")

    def answer_log(self, path, query):
        with self.server.state.lock:
            log = list(self.server.state.log)
        self.send_json(200, log)

    def answer_records(self, path, query):
        with self.server.state.lock:
            records = list(self.server.state.records)
        self.send_json(200, records)

    def answer_version_in_force(self, path, query):
        state = self.server.state
        with state.lock:
            body, mode = state.version_body, state.mode
        mode_text = mode[0] if mode[1] is None else "%s:%s" % mode
        self.send_json(200, {"body": body.decode("utf-8", "replace"), "mode": mode_text})

    def answer_clock(self, path, query):
        self.send_json(200, {"time": self.server.state.now()})

    def answer_favicon(self, path, query):
        self.send_empty(204)

    # ----- answers to POST

    def answer_record(self, path, body):
        value = self.decode_json(body)
        if value is _INVALID:
            self.send_bytes(400, b"not JSON")
            return
        record = value if isinstance(value, dict) else {"value": value}
        record.setdefault("time", self.server.state.now())
        self.server.state.add_record(record)
        self.send_empty(204)

    def answer_reset(self, path, body):
        self.server.state.reset()
        self.send_json(200, {"ok": True})

    def apply_control(self, control, body):
        value = control.read(self.decode_json(body), body)
        if value is _INVALID:
            self.send_bytes(400, control.refusal)
            return
        state = self.server.state
        with state.lock:
            setattr(state, control.field, value)
        self.send_json(200, {"ok": True})

    # ----- pages and downloads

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

    def answer_go(self, path, query):
        # A redirect to a page of another loopback origin, for a test's chain of sites.
        target = urllib.parse.parse_qs(query).get("to", [""])[0]
        parts = urllib.parse.urlsplit(target)
        if parts.scheme not in ("http", "https") or not is_loopback(parts.hostname or ""):
            self.send_bytes(400, b"expected ?to=<a loopback http URL>")
            return
        self.send_bytes(302, b"", extra=[("Location", target)])

    def answer_download(self, path, query):
        """An attachment named by the query's name (as given, separators and all); with
        broken=1 the answer promises more than it sends and ends the connection."""
        params = urllib.parse.parse_qs(query)
        name = params.get("name", ["statement.csv"])[0]
        disposition = "attachment; filename*=UTF-8''" + urllib.parse.quote(name, safe="")
        if params.get("broken") == ["1"]:
            headers = (("Content-Type", "text/csv; charset=utf-8"), ("Content-Disposition", disposition))
            bad_answers.reset_in_body(self.raw(), DOWNLOAD_BODY * 100, len(DOWNLOAD_BODY) * 10000, 1.0, headers)
            return
        self.send_bytes(200, DOWNLOAD_BODY, "text/csv; charset=utf-8", extra=[("Content-Disposition", disposition)])

    # ----- the version endpoint

    def answer_version(self, path, query):
        state = self.server.state
        with state.lock:
            body, (mode, arg) = state.version_body, state.mode
        VERSION_MODES[mode].answer(self, body, arg, query)

    def send_record(self, body, _, query):
        self.send_bytes(200, body, "application/json")

    def send_status(self, body, status, query):
        if status in (204, 304):
            # These answers never have a body.
            self.send_response(status)
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
        else:
            self.send_bytes(status, body, "application/json")

    def send_malformed(self, body, _, query):
        self.send_bytes(200, b'{"webBuildId": w1, "exeVersionCode": 1,,', "application/json")

    def send_truncated(self, body, _, query):
        bad_answers.cut_off(self.raw(), body, len(body) // 2, STREAMED)

    def send_slowly(self, body, seconds, query):
        bad_answers.trickle(self.raw(), body, seconds / max(len(body), 1), headers=STREAMED)

    def send_nothing(self, body, _, query):
        bad_answers.silent(self.raw())

    def send_endless(self, body, _, query):
        bad_answers.endless(self.raw(), b"", b" " * 65536, pause=0.01, headers=STREAMED)

    def send_huge(self, body, megabytes, query):
        bad_answers.huge(self.raw(), b"", b" ", int(megabytes * 1024 * 1024), body, STREAMED)

    def send_redirect(self, body, count, query):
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

    def send_reset(self, body, _, query):
        bad_answers.reset(self.raw())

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


Mode = collections.namedtuple("Mode", "argument answer")


def bounded(convert, low, high):
    """Reads a mode's argument: convert's value when it lies in [low, high], else None."""
    def read(text):
        value = convert(text)
        return value if low <= value <= high else None
    return read


# How /api/app/version answers in each mode: the reader of the argument after "name:"
# (None: the mode takes none) and the answer.
VERSION_MODES = {
    "normal": Mode(None, Handler.send_record),
    "status": Mode(bounded(int, 200, 999), Handler.send_status),
    "malformed": Mode(None, Handler.send_malformed),
    "truncated": Mode(None, Handler.send_truncated),
    "slow": Mode(bounded(float, 0, MAX_ANSWER_SECONDS), Handler.send_slowly),
    "never": Mode(None, Handler.send_nothing),
    "endless": Mode(None, Handler.send_endless),
    "huge": Mode(bounded(float, 0, 1024), Handler.send_huge),
    "redirect": Mode(bounded(int, 0, 100), Handler.send_redirect),
    "reset": Mode(None, Handler.send_reset),
}


def parse_mode(text):
    """Returns (name, argument) for a valid mode text, or None."""
    if not isinstance(text, str):
        return None
    name, _, arg = text.partition(":")
    mode = VERSION_MODES.get(name)
    if mode is None:
        return None
    if mode.argument is None:
        return (name, None) if not arg else None
    try:
        value = mode.argument(arg)
    except ValueError:
        return None
    return None if value is None else (name, value)


def read_version(value, body):
    if not isinstance(value, dict):
        return _INVALID
    if list(value.keys()) == ["raw"] and isinstance(value["raw"], str):
        return value["raw"].encode("utf-8", "surrogatepass")
    # The posted text itself, so that key order, case and number spelling reach the client as given.
    return body


def read_mode(value, _):
    mode = parse_mode(value.get("mode")) if isinstance(value, dict) else None
    return _INVALID if mode is None else mode


def read_calls(value, _):
    calls = value.get("calls") if isinstance(value, dict) else None
    return calls if is_call_list(calls) else _INVALID


def read_landing(value, _):
    if isinstance(value, dict) and "path" in value and is_landing(value["path"]):
        return value["path"]
    return _INVALID


def read_home(value, _):
    page = value.get("page") if isinstance(value, dict) else None
    return page if page in PAGES.values() else _INVALID


def read_flood(value, _):
    count = value.get("count") if isinstance(value, dict) else None
    if not isinstance(count, int) or isinstance(count, bool) or not 0 <= count <= MAX_FLOOD:
        return _INVALID
    return count


Control = collections.namedtuple("Control", "field read refusal")

# What a POST to each control sets in the state: the field, the reader of the posted
# JSON (the decoded value, or _INVALID, and the raw body; it returns _INVALID to refuse)
# and the refusal's text.
CONTROLS = {
    "/__control/version": Control("version_body", read_version, b"expected a JSON object"),
    "/__control/mode": Control("mode", read_mode, b"unknown mode"),
    "/__control/bridge": Control("bridge_calls", read_calls, b"expected {\"calls\": [[...], ...]}"),
    "/__control/landing": Control("landing", read_landing, b"expected {\"path\": a page other than / or null}"),
    "/__control/home": Control("home", read_home, b"expected {\"page\": <a page's name>}"),
    "/__control/flood": Control("flood", read_flood, b"expected {\"count\": 0..%d}" % MAX_FLOOD),
}

GET_ROUTES = {
    "/": Handler.answer_entry,
    **{path: Handler.answer_page for path in PAGES if path != "/"},
    "/download": Handler.answer_download,
    "/go": Handler.answer_go,
    "/api/health": Handler.answer_health,
    "/api/app/version": Handler.answer_version,
    "/__control/log": Handler.answer_log,
    "/__control/records": Handler.answer_records,
    "/__control/version": Handler.answer_version_in_force,
    "/__control/clock": Handler.answer_clock,
    "/favicon.ico": Handler.answer_favicon,
}

# Besides the controls above.
POST_ROUTES = {
    "/__record": Handler.answer_record,
    "/__control/reset": Handler.answer_reset,
}


def is_landing(value):
    """A page other than the entry page, with a query or without; or None for none."""
    if value is None:
        return True
    return isinstance(value, str) and value.partition("?")[0] in PAGES and value.partition("?")[0] != "/"


def is_call_list(value):
    """A list of calls: each an argument list for teskOpenExternal, {"fn": name, "args": [...]},
    {"unbound": name, "args": [...]} for a name the host never bound, {"forge": text}
    for a call event the page dispatches itself, past its stubs, {"probe": url} for a
    teskOpenExternal call straight to every channel the page can reach, {"tamper": url}
    for that call made with the page's built-ins replaced to catch the channel's own
    functions, {"visit": path} for a step to that page of this origin and back, once a
    tab, {"hold": MiB, "rounds": n} for memory of the document's own before it
    puts the next document in its place (n times), or {"frame": url} for a frame of
    that page inside this one."""
    def is_call(c):
        return isinstance(c, list) or (isinstance(c, dict) and any(
            isinstance(c.get(kind), str) for kind in ("forge", "probe", "tamper", "visit", "frame"))) or (
            isinstance(c, dict) and isinstance(c.get("hold"), int) and isinstance(c.get("rounds"), int)) or (
            isinstance(c, dict) and isinstance(c.get("args"), list)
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
