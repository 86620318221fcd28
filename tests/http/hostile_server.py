#!/usr/bin/env python3
"""A loopback HTTP server that answers the way a broken or hostile version endpoint
might, for the tests of the shell's HTTP clients (the bad answers themselves are
bad_answers.py's).

It listens on 127.0.0.1 on a port of the system's choosing and prints "PORT <n>" on
its first line of output. The first path segment picks the answer, the rest of the
path is ignored, so a client test can use "http://127.0.0.1:<n>/<answer>" as the
origin and let the version check append "/api/app/version?t=...":

  /record/<id>          200 with {"webBuildId": "<id>"}
  /status/<code>        that status; a record as body unless the code allows none
  /malformed            200 with a body that is no JSON value
  /silent               reads the request and never answers
  /trickle              200, then one byte of a record every 100 ms
  /redirect/<n>/...     302 to /redirect/<n-1>/...; /redirect/0/<id> is /record/<id>
  /redirect-scheme/<s>  302 to a file: or ftp: address
  /reset                resets the connection instead of answering
  /reset-body           200 and part of the body, then a reset
  /big/<id>             200: 100 MB of white space, then the record
  /endless              200 and white space without end
  /endless-string       200 and a JSON string without end
  /cookie               200 with a Set-Cookie header
  /cookie-redirect/<id> a Set-Cookie header and a 302 to /record/<id>

Every request is appended to the log file given with --log as one JSON line:
{"path": ..., "headers": [[name, value], ...]}, written before the answer starts.

Every loop is bounded in time and bytes; the server ends when its standard input
closes (the test that started it has gone) or after --lifetime seconds.
"""
import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import bad_answers

BIG_BYTES = 100 * 1024 * 1024
HOLD_SECONDS = 60  # longest that any answer keeps a connection


def record(build_id):
    return json.dumps({"webBuildId": build_id}).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_lock = threading.Lock()
    log_path = None

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.record_request()
        segments = self.path.split("?", 1)[0].strip("/").split("/")
        answer, args = segments[0], segments[1:]
        handler = getattr(self, "answer_" + answer.replace("-", "_"), None)
        if handler is None:
            self.send_body(404, b"no such answer")
            return
        handler(args)

    def record_request(self):
        line = json.dumps({"path": self.path, "headers": [[k, v] for k, v in self.headers.items()]})
        with Handler.log_lock, open(Handler.log_path, "a", encoding="utf-8") as log:
            log.write(line + "\n")

    def send_body(self, status, body, extra_headers=()):
        self.send_response(status)
        for name, value in extra_headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)

    def raw(self):
        """The connection for one of the bad answers, which end it."""
        self.close_connection = True
        return bad_answers.Connection(self.connection, HOLD_SECONDS)

    def answer_record(self, args):
        self.send_body(200, record(args[0] if args else "w1"))

    def answer_status(self, args):
        self.send_body(int(args[0]), record("from-status-" + args[0]))

    def answer_malformed(self, args):
        self.send_body(200, b'{"webBuildId": "w9", oops}')

    def answer_silent(self, args):
        # Holds the connection open without a word, until the client gives up.
        bad_answers.silent(self.raw())

    def answer_trickle(self, args):
        bad_answers.trickle(self.raw(), b'{"webBuildId":"' + b"t" * 10000 + b'"}', 0.1, announce_length=False)

    def answer_redirect(self, args):
        remaining = int(args[0])
        rest = "/".join(args[1:])
        if remaining == 0:
            self.send_body(200, record(args[1] if len(args) > 1 else "after-redirects"))
            return
        query = "?" + self.path.split("?", 1)[1] if "?" in self.path else ""
        location = f"/redirect/{remaining - 1}/{rest}{query}"
        self.send_body(302, b"", [("Location", location)])

    def answer_redirect_scheme(self, args):
        location = {"file": "file:///etc/hostname", "ftp": f"ftp://127.0.0.1:{self.server.server_port}/x"}[args[0]]
        self.send_body(302, b"", [("Location", location)])

    def answer_reset(self, args):
        bad_answers.reset(self.raw())

    def answer_reset_body(self, args):
        bad_answers.reset_in_body(self.raw(), b'{"webBuildId":"w', 1000, pause=0.2)

    def answer_big(self, args):
        bad_answers.huge(self.raw(), b"", b" \r\n\t", BIG_BYTES, record(args[0] if args else "w1"))

    def answer_endless(self, args):
        bad_answers.endless(self.raw(), b"", b" " * 65536)

    def answer_endless_string(self, args):
        bad_answers.endless(self.raw(), b'{"webBuildId":"', b"x" * 65536)

    def answer_cookie(self, args):
        self.send_body(200, record("w1"), [("Set-Cookie", "larkspan_session=secret; Path=/")])

    def answer_cookie_redirect(self, args):
        target = f"/record/{args[0] if args else 'w1'}"
        self.send_body(302, b"", [("Set-Cookie", "larkspan_session=secret; Path=/"), ("Location", target)])


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that hang up or reset are what this server is for.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    options = parser.parse_args()
    Handler.log_path = options.log

    server = Server(("127.0.0.1", 0), Handler)

    def end_with_stdin():
        sys.stdin.read()
        os._exit(0)

    def end_after_lifetime():
        time.sleep(options.lifetime)
        os._exit(0)

    threading.Thread(target=end_with_stdin, daemon=True).start()
    threading.Thread(target=end_after_lifetime, daemon=True).start()
    print(f"PORT {server.server_port}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
