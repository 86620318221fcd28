"""Tests of the stand-in web application: the answers that the shells' tests rely on,
each misbehaviour of the version endpoint as documented, and the control API.
Runs its own server on a free loopback port."""

import http.client
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "server.py")
DEFAULT_RECORD = {
    "webBuildId": "w1", "exeVersionCode": 1, "minExeVersionCode": 1, "exeVersionName": "1.0.0",
    "exeAvailable": False, "exeUrl": "", "forceUpdate": False,
}


class Server:
    def __init__(self):
        self.process = subprocess.Popen([sys.executable, SERVER, "--port", "0"], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)", line)
        if not match:
            self.process.kill()
            raise AssertionError("the stand-in did not start: %r" % line)
        self.port = int(match.group(1))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(5)
        self.process.stdout.close()

    def exchange(self, method, path, body=None, timeout=5):
        """(status, headers, body bytes) of one request on a fresh connection."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            data = None if body is None else (body if isinstance(body, (bytes, str)) else json.dumps(body))
            connection.request(method, path, body=data)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def control(self, path, body):
        status, _, _ = self.exchange("POST", path, body)
        return status

    def json(self, path):
        return json.loads(self.exchange("GET", path)[2])


class StandIn(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.assertEqual(self.server.control("/__control/reset", {}), 200)

    def version(self, **kwargs):
        return self.server.exchange("GET", "/api/app/version?t=1700000000", **kwargs)

    def set_mode(self, mode):
        self.assertEqual(self.server.control("/__control/mode", {"mode": mode}), 200, mode)

    def test_fixed_answers(self):
        status, headers, body = self.server.exchange("GET", "/api/health")
        self.assertEqual((status, body), (200, b"ok"))
        status, headers, body = self.version()
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body), DEFAULT_RECORD)
        self.assertEqual(headers["Cache-Control"], "no-store")
        for path in ("/", "/signals", "/chart", "/trading", "/bridge-test", "/features"):
            with self.subTest(path=path):
                status, headers, body = self.server.exchange("GET", path + "?source=linux-app&wv=1&splash=native")
                self.assertEqual(status, 200)
                self.assertTrue(headers["Content-Type"].startswith("text/html"))
                self.assertIn(b"/__record", body)
        self.assertEqual(self.server.exchange("GET", "/nowhere")[0], 404)

    def test_downloads_and_the_landing_page(self):
        status, headers, body = self.server.exchange("GET", "/download?name=..%2F..%2Fx")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Disposition"], "attachment; filename*=UTF-8''..%2F..%2Fx",
                         "the name reaches the shell as given")
        self.assertTrue(body.startswith("Mã,".encode("utf-8")))
        # A broken download promises more than it sends, then the connection is reset.
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
        try:
            connection.request("GET", "/download?name=broken.csv&broken=1")
            response = connection.getresponse()
            self.assertEqual(response.status, 200)
            self.assertRaises((http.client.IncompleteRead, ConnectionError), response.read)
        finally:
            connection.close()

        self.assertEqual(self.server.control("/__control/landing", {"path": "/features?foreign=http://x"}), 200)
        status, headers, _ = self.server.exchange("GET", "/?source=linux-app&wv=1&splash=native")
        self.assertEqual((status, headers["Location"]), (302, "/features?foreign=http://x"))
        for bad in ({"path": "/"}, {"path": "/?x=1"}, {"path": "https://elsewhere/features"}, {"path": 3}, []):
            with self.subTest(bad=bad):
                self.assertEqual(self.server.control("/__control/landing", bad), 400)
        self.assertEqual(self.server.control("/__control/reset", {}), 200)
        self.assertEqual(self.server.exchange("GET", "/")[0], 200, "the reset ends the landing page")

    def test_version_record_is_served_verbatim(self):
        cases = [
            ('{"exeVersionCode": 7.0, "ExeUrl": "x", "webBuildId": "w2"}', b'{"exeVersionCode": 7.0, "ExeUrl": "x", "webBuildId": "w2"}'),
            ({"raw": "null trailing text"}, b"null trailing text"),
            ({"raw": ""}, b""),
            ({"raw": "x", "webBuildId": "w3"}, b'{"raw": "x", "webBuildId": "w3"}'),
        ]
        for posted, served in cases:
            with self.subTest(posted=posted):
                self.assertEqual(self.server.control("/__control/version", posted), 200)
                self.assertEqual(self.version()[2], served)
        for bad in ("[1, 2]", "not json", '"text"'):
            with self.subTest(bad=bad):
                self.assertEqual(self.server.control("/__control/version", bad), 400)

    def test_modes(self):
        record = json.dumps(DEFAULT_RECORD).encode()
        for mode, body in (("status:304", b""), ("status:204", b""), ("status:201", record), ("status:500", record)):
            with self.subTest(mode=mode):
                self.set_mode(mode)
                self.assertEqual(self.version()[::2], (int(mode[7:]), body))

        with self.subTest(mode="malformed"):
            self.set_mode("malformed")
            status, _, body = self.version()
            self.assertEqual(status, 200)
            self.assertRaises(ValueError, json.loads, body)

        with self.subTest(mode="truncated"):
            self.set_mode("truncated")
            self.assertRaises(http.client.IncompleteRead, self.version)

        with self.subTest(mode="slow:1"):
            self.set_mode("slow:1")
            start = time.monotonic()
            status, _, body = self.version()
            self.assertGreater(time.monotonic() - start, 0.8)
            self.assertEqual((status, body), (200, record))

        with self.subTest(mode="never"):
            self.set_mode("never")
            self.assertRaises(TimeoutError, self.version, timeout=1)

        with self.subTest(mode="endless"):
            self.set_mode("endless")
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
            connection.request("GET", "/api/app/version")
            response = connection.getresponse()
            received = sum(len(response.read(65536)) for _ in range(32))
            connection.close()
            self.assertEqual(received, 32 * 65536, "spaces keep coming")

        with self.subTest(mode="huge:1"):
            self.set_mode("huge:1")
            status, _, body = self.version()
            self.assertEqual(len(body), 1024 * 1024 + len(record))
            self.assertEqual(body.strip(), record)

        with self.subTest(mode="redirect:3"):
            self.set_mode("redirect:3")
            path, hops = "/api/app/version?t=1700000000", 0
            for _ in range(10):
                status, headers, body = self.server.exchange("GET", path)
                if status != 302:
                    break
                hops += 1
                path = headers["Location"]
                self.assertIn("t=1700000000", path, "the query is kept")
            self.assertEqual((hops, status, body), (3, 200, record))

        with self.subTest(mode="reset"):
            self.set_mode("reset")
            self.assertRaises(ConnectionResetError, self.version)

        with self.subTest(mode="normal"):
            self.set_mode("normal")
            self.assertEqual(self.version()[2], record)

        for bad in ("slow", "slow:-1", "status:abc", "status:100", "huge:x", "redirect:", "sometimes"):
            with self.subTest(bad=bad):
                self.assertEqual(self.server.control("/__control/mode", {"mode": bad}), 400)

    def test_log_records_and_reset(self):
        self.server.exchange("GET", "/api/health")
        self.server.exchange("GET", "/api/app/version?t=5&x=%20")
        self.server.exchange("POST", "/__record", {"type": "key", "key": "a"})
        self.assertEqual(self.server.exchange("POST", "/__record", "not json")[0], 400)
        log = self.server.json("/__control/log")
        self.assertEqual([(e["method"], e["path"], e["query"]) for e in log],
                         [("GET", "/api/health", ""), ("GET", "/api/app/version", "t=5&x=%20"),
                          ("POST", "/__record", ""), ("POST", "/__record", "")],
                         "control requests are left out; the query is kept raw")
        self.assertEqual(log[0]["headers"]["Host"], "127.0.0.1:%d" % self.server.port)
        self.assertTrue(log[0]["time"] <= log[1]["time"] <= self.server.json("/__control/clock")["time"])
        records = self.server.json("/__control/records")
        self.assertEqual(len(records), 1)
        self.assertEqual((records[0]["type"], records[0]["key"]), ("key", "a"))
        self.assertIn("time", records[0])

        self.server.control("/__control/version", {"webBuildId": "w9"})
        self.set_mode("status:500")
        self.server.control("/__control/bridge", {"calls": [["https://example.com/"]]})
        self.server.control("/__control/reset", {})
        self.assertEqual(self.server.json("/__control/log"), [])
        self.assertEqual(self.server.json("/__control/records"), [])
        self.assertEqual(json.loads(self.version()[2]), DEFAULT_RECORD)
        self.assertTrue(b"const STANDIN_BRIDGE_CALLS = [];" in self.server.exchange("GET", "/")[2],
                        "the page calls are cleared")

    def test_page_calls(self):
        calls = [["https://example.com/a"], [None], {"fn": "teskSplashComplete", "args": []}]
        self.assertEqual(self.server.control("/__control/bridge", {"calls": calls}), 200)
        self.assertIn(json.dumps(calls).encode(), self.server.exchange("GET", "/")[2])
        own = self.server.exchange("GET", "/signals?bridge=%5B%5B42%5D%5D")[2]
        self.assertIn(b"[[42]]", own, "a page's own list wins")
        # A call list cannot close the script element it is written into.
        hostile = self.server.exchange("GET", "/?bridge=" + "%5B%5B%22%3C%2Fscript%3E%22%5D%5D")[2]
        self.assertNotIn(b'"</script>"', hostile)
        for bad in ("%5B1%5D", "nope", "%7B%7D"):
            with self.subTest(bad=bad):
                self.assertEqual(self.server.exchange("GET", "/?bridge=" + bad)[0], 400)
        self.assertEqual(self.server.control("/__control/bridge", {"calls": [1]}), 400)

    def test_flood(self):
        self.assertIn(b"const STANDIN_FLOOD = 0;", self.server.exchange("GET", "/")[2], "no flood by default")
        self.assertEqual(self.server.control("/__control/flood", {"count": 2000}), 200)
        self.assertIn(b"const STANDIN_FLOOD = 2000;", self.server.exchange("GET", "/signals")[2])
        for bad in ({"count": -1}, {"count": 20001}, {"count": "5"}, {"count": True}, {}):
            with self.subTest(bad=bad):
                self.assertEqual(self.server.control("/__control/flood", bad), 400)
        self.server.control("/__control/reset", {})
        self.assertIn(b"const STANDIN_FLOOD = 0;", self.server.exchange("GET", "/")[2], "the flood is cleared")

    def test_home_page(self):
        self.assertIn(b'const STANDIN_PAGE = "home";', self.server.exchange("GET", "/?source=linux-app")[2])
        self.assertEqual(self.server.control("/__control/home", {"page": "windows"}), 200)
        page = self.server.exchange("GET", "/?source=linux-app")[2]
        self.assertIn(b'const STANDIN_PAGE = "windows";', page)
        self.assertIn(b'target="_blank" href="https://news.example/', page)
        for bad in ({"page": "nowhere"}, {"page": 1}, {}):
            with self.subTest(bad=bad):
                self.assertEqual(self.server.control("/__control/home", bad), 400)
        self.server.control("/__control/reset", {})
        self.assertIn(b'const STANDIN_PAGE = "home";', self.server.exchange("GET", "/")[2], "the entry page is back")

    def test_stops_promptly_with_an_answer_pending(self):
        server = Server()
        try:
            server.control("/__control/mode", {"mode": "never"})
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
            connection.request("GET", "/api/app/version")
            time.sleep(0.3)
            start = time.monotonic()
            server.process.send_signal(signal.SIGTERM)
            server.process.wait(5)
            self.assertLess(time.monotonic() - start, 2.0)
            connection.close()
        finally:
            server.stop()

    def test_refuses_other_addresses(self):
        result = subprocess.run([sys.executable, SERVER, "--host", "0.0.0.0", "--port", "0"],
                                capture_output=True, text=True, timeout=10)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("loopback", result.stderr)


if __name__ == "__main__":
    unittest.main()
