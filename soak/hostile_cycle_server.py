#!/usr/bin/env python3
"""A loopback version endpoint that answers the update service's checks by a fixed plan,
for the hostile-server soak (run_soak.py).

Each request for /api/app/version is the next step of the plan:

  step 0          a good record with the web build id "w1": the baseline
  steps 1 .. n    bad answers of every kind, in rounds (FAST_KINDS in every round,
                  SLOW_KINDS, which cost the client its time limit, in every
                  SLOW_EVERY-th round). Each bad answer that carries a record carries
                  a tempting one: a new web build id and an offer of a newer desktop
                  build on the right origin, so that any bad answer taken for a good
                  one shows in the decision's state.
  step n + 1      a good record with the web build id "w2": one reload
  step n + 2      a good record that offers desktop build 9 on the origin: one offer
  later steps     503

Paths under /loop/ redirect to the next one without end (the redirect-loop kind) and
are not steps. Every wait and every endless body is bounded in time, so a client that
never hangs up cannot keep a thread of this server forever.
"""
import json
import os
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "http"))
import bad_answers  # noqa: E402

FAST_KINDS = (
    "status-500", "status-404", "status-201", "status-204", "status-304", "status-302-no-location",
    "malformed", "html", "not-an-object", "wrong-type", "cut-in-value", "cut-connection",
    "reset-at-once", "reset-in-body", "empty", "garbage-status-line", "no-status-line",
    "redirect-loop", "redirect-to-file", "huge-body", "huge-header", "endless-string",
    "endless-nesting", "bad-chunking", "invalid-utf8", "huge-number-in-a-field", "duplicate-key-wrong-type",
)
SLOW_KINDS = ("silent", "slow-headers", "trickle", "late-answer", "endless-white-space")
SLOW_EVERY = 4
HOLD_SECONDS = 5  # longest that any answer keeps a connection
HUGE_BYTES = 4 * 1024 * 1024


def plan(bad_answers):
    """The bad kinds for steps 1 .. n: whole rounds until there are at least bad_answers."""
    kinds = []
    round_number = 0
    while len(kinds) < bad_answers:
        kinds.extend(FAST_KINDS)
        if round_number % SLOW_EVERY == 0:
            kinds.extend(SLOW_KINDS)
        round_number += 1
    return kinds


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.settimeout(HOLD_SECONDS)
        self.connection = bad_answers.Connection(self.request, HOLD_SECONDS)
        head = self.read_head()
        if head is None:
            return
        path = head.split(b" ", 2)[1].decode("latin-1") if head.count(b" ") >= 2 else "/"
        if path.startswith("/loop/"):
            hop = int(path.split("/")[2] or 0)
            self.send(302, b"", [("Location", f"/loop/{hop + 1}")])
            return
        if not path.startswith("/api/app/version"):
            self.send(404, b"")
            return
        step, kind = self.server.next_step()
        origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        if kind == "good-baseline":
            self.send(200, json.dumps({"webBuildId": "w1"}).encode())
        elif kind == "good-new-build":
            self.send(200, json.dumps({"webBuildId": "w2"}).encode())
        elif kind == "good-offer":
            self.send(200, json.dumps(self.server.offer(origin)).encode())
        elif kind == "after-plan":
            self.send(503, b"")
        else:
            getattr(self, "answer_" + kind.replace("-", "_"))(step, origin)

    def read_head(self):
        data = b""
        try:
            while b"\r\n\r\n" not in data and len(data) < 65536:
                chunk = self.request.recv(4096)
                if not chunk:
                    return None
                data += chunk
        except OSError:
            return None
        return data.split(b"\r\n", 1)[0]

    def send(self, status, body, headers=()):
        bad_answers.status(self.connection, status, body, headers)

    def tempting(self, step, origin):
        return json.dumps(self.server.tempting(step, origin)).encode()

    # Wrong status: a good body does not make a bad status good.
    def answer_status_500(self, step, origin):
        self.send(500, self.tempting(step, origin))

    def answer_status_404(self, step, origin):
        self.send(404, self.tempting(step, origin))

    def answer_status_201(self, step, origin):
        self.send(201, self.tempting(step, origin))

    def answer_status_204(self, step, origin):
        self.send(204, b"")

    def answer_status_304(self, step, origin):
        self.send(304, b"")

    def answer_status_302_no_location(self, step, origin):
        self.send(302, self.tempting(step, origin))

    # Malformed and wrongly typed records.
    def answer_malformed(self, step, origin):
        self.send(200, self.tempting(step, origin)[:-1] + b", oops}")

    def answer_html(self, step, origin):
        self.send(200, b"<!doctype html><title>502 Bad Gateway</title>", [("Content-Type", "text/html")])

    def answer_not_an_object(self, step, origin):
        record = self.tempting(step, origin)
        variants = (b"[" + record + b"]", json.dumps(record.decode()).encode(), b"42", b"true")
        self.send(200, variants[step % len(variants)])

    def answer_wrong_type(self, step, origin):
        record = self.server.tempting(step, origin)
        # Each value as written in the body: the field's type is wrong, or the number
        # has a fraction or an exponent, or does not fit in 64 bits.
        variants = (
            ("exeVersionCode", '"%d"' % record["exeVersionCode"]),
            ("exeVersionCode", "%d.0" % record["exeVersionCode"]),
            ("exeVersionCode", "%de0" % record["exeVersionCode"]),
            ("minExeVersionCode", "9223372036854775808"),
            ("minExeVersionCode", "-9223372036854775809"),
            ("webBuildId", "7"),
            ("forceUpdate", '"true"'),
            ("exeAvailable", "1"),
            ("exeUrl", json.dumps({"href": record["exeUrl"]})),
            ("exeVersionName", '["bad"]'),
        )
        key, raw = variants[step % len(variants)]
        record[key] = "__RAW__"
        self.send(200, json.dumps(record).replace('"__RAW__"', raw).encode())

    # Cut off: inside the value, with an honest length, and by the connection.
    def answer_cut_in_value(self, step, origin):
        record = self.tempting(step, origin)
        self.send(200, record[: 1 + step % (len(record) - 1)])

    def answer_cut_connection(self, step, origin):
        record = self.tempting(step, origin)
        bad_answers.cut_off(self.connection, record, len(record) // 2, headers=())

    # Resets.
    def answer_reset_at_once(self, step, origin):
        bad_answers.reset(self.connection)

    def answer_reset_in_body(self, step, origin):
        record = self.tempting(step, origin)
        bad_answers.reset_in_body(self.connection, record[: len(record) // 3], len(record), pause=0.01, headers=())

    def answer_empty(self, step, origin):
        self.send(200, b"")

    def answer_garbage_status_line(self, step, origin):
        bad_answers.garbage_status_line(self.connection, self.tempting(step, origin))

    def answer_no_status_line(self, step, origin):
        bad_answers.no_status_line(self.connection, self.tempting(step, origin))

    # Redirects that never reach an answer.
    def answer_redirect_loop(self, step, origin):
        bad_answers.redirect(self.connection, "/loop/0")

    def answer_redirect_to_file(self, step, origin):
        bad_answers.redirect(self.connection, "file:///etc/hostname")

    # Huge and endless.
    def answer_huge_body(self, step, origin):
        bad_answers.huge(self.connection, b'{"webBuildId":"bad-%d","padding":"' % step, b"x", HUGE_BYTES, b"", headers=())

    def answer_huge_header(self, step, origin):
        self.send(200, self.tempting(step, origin), [("X-Filler", "y" * (512 * 1024))])

    def answer_endless_string(self, step, origin):
        bad_answers.endless(self.connection, b'{"webBuildId":"', b"x" * 65536)

    def answer_endless_nesting(self, step, origin):
        bad_answers.endless(self.connection, b'{"padding":', b"[" * 65536)

    def answer_bad_chunking(self, step, origin):
        bad_answers.bad_chunking(self.connection, self.tempting(step, origin))

    def answer_invalid_utf8(self, step, origin):
        self.send(200, self.tempting(step, origin).replace(b'"bad-', b'"\xff\xfebad-', 1))

    def answer_huge_number_in_a_field(self, step, origin):
        field = b'"exeVersionCode": %d' % (100 + step)
        self.send(200, self.tempting(step, origin).replace(field, b'"exeVersionCode": 1e400', 1))

    def answer_duplicate_key_wrong_type(self, step, origin):
        self.send(200, self.tempting(step, origin)[:-1] + b', "WebBuildId": 5}')

    # Slow: each costs the client its whole time limit.
    def answer_silent(self, step, origin):
        bad_answers.silent(self.connection)

    def answer_slow_headers(self, step, origin):
        bad_answers.slow_headers(self.connection, 0.1)

    def answer_trickle(self, step, origin):
        # A good record, were it not too slow to arrive within the limit.
        bad_answers.trickle(self.connection, self.tempting(step, origin), 0.05, headers=())

    def answer_late_answer(self, step, origin):
        # A whole good answer, a little after the client's limit.
        time.sleep(self.server.time_limit + 0.5)
        self.send(200, self.tempting(step, origin))

    def answer_endless_white_space(self, step, origin):
        bad_answers.endless(self.connection, b"", b" \r\n\t" * 16384, pause=0.005)


class HostileCycleServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, bad_answers, time_limit):
        super().__init__(("127.0.0.1", 0), Handler)
        self.time_limit = time_limit
        self.bad_kinds = plan(bad_answers)
        self.lock = threading.Lock()
        self.served = []  # the kind of each step, in order
        self.errors = []  # faults of this server's own, which would hide a kind of answer

    def next_step(self):
        with self.lock:
            step = len(self.served)
            bad = len(self.bad_kinds)
            if step == 0:
                kind = "good-baseline"
            elif step <= bad:
                kind = self.bad_kinds[step - 1]
            elif step == bad + 1:
                kind = "good-new-build"
            elif step == bad + 2:
                kind = "good-offer"
            else:
                kind = "after-plan"
            self.served.append(kind)
            return step, kind

    @staticmethod
    def tempting(step, origin):
        return {
            "webBuildId": f"bad-{step}",
            "forceUpdate": True,
            "exeAvailable": True,
            "exeUrl": f"{origin}/download/bad-{step}.exe",
            "exeVersionCode": 100 + step,
            "minExeVersionCode": 100 + step,
            "exeVersionName": f"bad-{step}",
        }

    @staticmethod
    def offer(origin):
        return {
            "webBuildId": "w3",
            "exeAvailable": True,
            "exeUrl": f"{origin}/download/Larkspan-9.exe",
            "exeVersionCode": 9,
            "minExeVersionCode": 9,
            "exeVersionName": "9.0",
        }

    def handle_error(self, request, client_address):
        # Clients that hang up or time out mid-answer are what this server is for;
        # anything else is a fault of the server and fails the soak.
        error = sys.exc_info()[1]
        if not isinstance(error, OSError):
            with self.lock:
                self.errors.append(repr(error))
