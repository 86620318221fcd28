"""The WinHTTP client of the version check, under Wine, against the stand-in web
application (on a port of its own, so that no other test's server is touched) and a
small server of its own for cookies and a stalled body. The probe runs each exchange with a short time limit so
that the limit's cases take seconds, not the program's 8.
"""

import hashlib
import http.server
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

import wine_harness

LIMIT = 3  # seconds, for the probe's client
# Wine takes about three seconds to start and end a program; the exchange's own time is
# what the probe reports, so only a little slack is allowed on it.
SLACK_MS = 1500


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class StandIn:
    """tools/standin/server.py on a free loopback port."""

    def __init__(self):
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.process = subprocess.Popen(
            [sys.executable, "-B", os.environ["LARKSPAN_STANDIN_SERVER"], "--port", str(self.port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wine_harness.wait_until(self.healthy, 20):
            self.stop()
            raise RuntimeError("the stand-in web application did not start")

    def healthy(self):
        try:
            with urllib.request.urlopen(self.base + "/api/health", timeout=2) as answer:
                return answer.status == 200
        except OSError:
            return False

    def post(self, path, value):
        request = urllib.request.Request(self.base + path, data=json.dumps(value).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.read()

    def version_requests(self):
        with urllib.request.urlopen(self.base + "/__control/log", timeout=10) as answer:
            return [entry for entry in json.load(answer) if entry["path"] == "/api/app/version"]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class LocalServer(http.server.ThreadingHTTPServer):
    """Answers the stand-in does not give, and records each request's headers:
    /first sets a cookie and redirects to /second, which sets another; /stall sends its
    headers and then nothing (until the server stops, at most 30 s)."""

    daemon_threads = True

    def __init__(self):
        self.requests = []
        self.stopping = threading.Event()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(handler):
                self.requests.append({"path": handler.path, "headers": dict(handler.headers.items())})
                if handler.path == "/first":
                    handler.send_response(302)
                    handler.send_header("Set-Cookie", "session=secret; Path=/")
                    handler.send_header("Location", "/second")
                    handler.send_header("Content-Length", "0")
                    handler.end_headers()
                elif handler.path == "/stall":
                    handler.send_response(200)
                    handler.send_header("Content-Length", "100")
                    handler.end_headers()
                    handler.wfile.flush()
                    self.stopping.wait(30)
                else:
                    body = b'{"ok": true}'
                    handler.send_response(200)
                    handler.send_header("Set-Cookie", "other=secret; Path=/")
                    handler.send_header("Content-Length", str(len(body)))
                    handler.end_headers()
                    handler.wfile.write(body)

        super().__init__(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self.server_address[1]
        self.thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.shutdown()
        self.server_close()


class TlsServer(http.server.ThreadingHTTPServer):
    """HTTPS on loopback with a throwaway self-signed certificate for 127.0.0.1, which
    trust() makes a root of the prefix's user for the test's duration (Wine's WinHTTP
    checks the chain and the name as Windows does). /record answers; /downgrade
    redirects to the given http address."""

    daemon_threads = True

    def __init__(self, downgrade_to):
        self.folder = tempfile.TemporaryDirectory(prefix="larkspan-tls-")
        key, cert = (os.path.join(self.folder.name, name) for name in ("key.pem", "cert.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "extendedKeyUsage=serverAuth"],
                       check=True, capture_output=True, timeout=60)
        self.der = ssl.PEM_cert_to_DER_cert(open(cert).read())

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(handler):
                if handler.path == "/downgrade":
                    handler.send_response(302)
                    handler.send_header("Location", downgrade_to)
                    handler.send_header("Content-Length", "0")
                    handler.end_headers()
                    return
                body = b'{"webBuildId": "w-tls"}'
                handler.send_response(200)
                handler.send_header("Content-Length", str(len(body)))
                handler.end_headers()
                handler.wfile.write(body)

        super().__init__(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)
        self.base = "https://127.0.0.1:%d" % self.server_address[1]
        self.thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    def root_key(self):
        thumbprint = hashlib.sha1(self.der).hexdigest().upper()
        return "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + thumbprint

    def trust(self, wine):
        # The store's serialized form: the certificate as property 32, X.509 ASN encoding.
        blob = struct.pack("<III", 32, 1, len(self.der)) + self.der
        wine.reg_add(self.root_key(), "Blob", blob.hex(), kind="REG_BINARY")

    def stop(self, wine):
        wine.reg_delete(self.root_key())
        self.shutdown()
        self.server_close()
        self.folder.cleanup()


class WinHttpClientTest(unittest.TestCase):
    HEADERS = ["Accept:application/json", "Cache-Control:no-cache"]

    @classmethod
    def setUpClass(cls):
        cls.wine = wine_harness.WinePrefix.from_environment()
        cls.wine.boot()
        cls.wine.hold()
        cls.probe = os.environ["LARKSPAN_PROBE"]
        cls.standin = StandIn()
        cls.url = cls.standin.base + "/api/app/version?t=1700000000"

    @classmethod
    def tearDownClass(cls):
        cls.wine.release()
        cls.standin.stop()

    def setUp(self):
        self.standin.post("/__control/reset", {})

    def exchange(self, url=None, limit=LIMIT, headers=None):
        result = self.wine.run([self.probe, "http", url or self.url, str(limit)] +
                               (self.HEADERS if headers is None else headers), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return json.loads(result.stdout.decode("utf-8").splitlines()[-1])

    def with_mode(self, mode, **kwargs):
        self.standin.post("/__control/mode", {"mode": mode})
        return self.exchange(**kwargs)

    def test_answer_is_read_to_its_end_with_the_headers_sent_once(self):
        self.standin.post("/__control/version", {"webBuildId": "w-答", "exeVersionCode": 7})
        answer = self.exchange()
        self.assertTrue(answer["response"])
        self.assertEqual(answer["status"], 200)
        self.assertFalse(answer["failed"])
        self.assertEqual(json.loads(answer["head"]), {"webBuildId": "w-答", "exeVersionCode": 7})
        [request] = self.standin.version_requests()
        self.assertEqual(request["query"], "t=1700000000")
        headers = {name.lower(): value for name, value in request["headers"].items()}
        self.assertEqual(headers["accept"], "application/json")
        self.assertEqual(headers["cache-control"], "no-cache")
        self.assertNotIn("cookie", headers)

    def test_status_is_reported_exactly(self):
        for status in (201, 204, 304, 404, 500, 503):
            with self.subTest(status=status):
                answer = self.with_mode("status:%d" % status)
                self.assertTrue(answer["response"])
                self.assertEqual(answer["status"], status)

    def test_redirects_are_followed_up_to_ten_with_the_headers_sent_again(self):
        answer = self.with_mode("redirect:10")
        self.assertEqual((answer["response"], answer.get("status")), (True, 200))
        requests = self.standin.version_requests()
        self.assertEqual(len(requests), 11)
        for request in requests:
            headers = {name.lower(): value for name, value in request["headers"].items()}
            self.assertEqual((headers.get("accept"), headers.get("cache-control")),
                             ("application/json", "no-cache"), request["query"])

    def test_an_eleventh_redirect_fails_the_exchange(self):
        answer = self.with_mode("redirect:11")
        self.assertFalse(answer["response"], "more than ten redirects is no answer")

    def test_time_limit_covers_the_whole_exchange(self):
        # mode: a server that never answers, one whose body trickles for longer than the
        # limit, and an endless body; each costs the limit and no more.
        cases = [("never", False), ("slow:20", True), ("endless", True)]
        for mode, got_headers in cases:
            with self.subTest(mode=mode):
                answer = self.with_mode(mode)
                self.assertEqual(answer["response"], got_headers)
                if got_headers:
                    self.assertTrue(answer["failed"], "a body cut off by the limit is a failure")
                self.assertGreaterEqual(answer["elapsedMs"], LIMIT * 1000 - 100)
                self.assertLess(answer["elapsedMs"], LIMIT * 1000 + SLACK_MS)

    def test_large_body_within_the_limit_is_read_whole(self):
        answer = self.with_mode("huge:4")
        self.assertTrue(answer["response"])
        self.assertFalse(answer["failed"])
        self.assertGreater(answer["bytes"], 4 * 1024 * 1024)

    def test_broken_answers(self):
        # mode, whether a response comes back, whether its body then fails
        cases = [("reset", False, None), ("truncated", True, True)]
        for mode, responded, body_failed in cases:
            with self.subTest(mode=mode):
                answer = self.with_mode(mode)
                self.assertEqual(answer["response"], responded)
                if responded:
                    self.assertEqual(answer["failed"], body_failed)

    def test_requests_that_cannot_be_made(self):
        # Each fails before anything is sent.
        cases = [
            ("not a url", self.HEADERS),
            ("ftp://127.0.0.1:%d/api/app/version" % self.standin.port, self.HEADERS),
            (self.url, ["Accept:application/json\r\nX-Injected: 1"]),
            (self.url, self.HEADERS + ["Bad Name:x"]),  # WinHTTP itself would send it
            ("http://127.0.0.1:1/api/app/version", self.HEADERS),  # nobody listens
        ]
        for url, headers in cases:
            with self.subTest(url=url, headers=headers):
                answer = self.exchange(url=url, headers=headers)
                self.assertFalse(answer["response"])
                self.assertLess(answer["elapsedMs"], LIMIT * 1000)
        self.assertEqual(self.standin.version_requests(), [])

    def test_cookies_are_neither_sent_nor_kept(self):
        server = LocalServer()
        try:
            answer = self.exchange(url=server.base + "/first")
        finally:
            server.stop()
        self.assertEqual((answer["response"], answer.get("status")), (True, 200))
        self.assertEqual([request["path"] for request in server.requests], ["/first", "/second"])
        for request in server.requests:
            self.assertNotIn("cookie", {name.lower() for name in request["headers"]})

    def test_a_redirect_from_https_to_http_fails_the_exchange(self):
        server = TlsServer(downgrade_to=self.url)
        try:
            server.trust(self.wine)
            secure = self.exchange(url=server.base + "/record")
            downgraded = self.exchange(url=server.base + "/downgrade")
        finally:
            server.stop(self.wine)
        self.assertEqual((secure["response"], secure.get("status")), (True, 200), "the secure answer itself is read")
        self.assertFalse(downgraded["response"], "the check never continues in the clear")
        self.assertEqual(self.standin.version_requests(), [])

    def test_body_that_stalls_costs_the_limit(self):
        server = LocalServer()
        try:
            answer = self.exchange(url=server.base + "/stall")
        finally:
            server.stop()
        self.assertEqual((answer["response"], answer["status"], answer["bytes"]), (True, 200, 0))
        self.assertTrue(answer["failed"])
        self.assertGreaterEqual(answer["elapsedMs"], LIMIT * 1000 - 100)
        self.assertLess(answer["elapsedMs"], LIMIT * 1000 + SLACK_MS)

def tearDownModule():
    # Nothing of this module's Wine processes outlives it (a hung program included).
    for name in ("prefix",):
        wine_harness.WinePrefix.from_environment(name).kill()


if __name__ == "__main__":
    unittest.main()
