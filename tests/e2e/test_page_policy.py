"""The splash and the connection page lock themselves down: in the real engine, loaded
as the shell loads them, their own script and style work, and nothing put into them
from outside their policy runs or reaches the network; the splash may reach the
application's origin alone.

Each page is tried as built and with markup put in before its end (as a fault in the
program's filling of its placeholders would put it): an inline script, an event-handler
attribute, a script, a style sheet, an image and a frame from another origin. Two small
loopback servers stand for the application's origin and another one and record what
reaches them.
"""

import http.server
import json
import os
import subprocess
import tempfile
import threading
import unittest

import harness

PROBE = os.environ.get("LARKSPAN_PAGE_POLICY_PROBE", "")
SPLASH = os.environ.get("LARKSPAN_SPLASH_HTML", "")
CONNECTION = os.environ.get("LARKSPAN_CONNECTION_HTML", "")

REPORT = """JSON.stringify({
  injected: window.__injected || [],
  violations: window.__violations || [],
  heading: document.getElementById("heading") ? document.getElementById("heading").textContent : null,
  noZoomStyle: !!(document.getElementById("tesk-win-no-zoom-style") || {}).sheet,
  pageStyle: getComputedStyle(document.body).backgroundColor
})"""


class Recorder(http.server.ThreadingHTTPServer):
    """A loopback server that answers every GET with an empty 200 and records its path."""

    def __init__(self):
        self.paths = []
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                recorder.paths.append(self.path)
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()


def injected_markup(elsewhere):
    return (
        '<script>window.__injected = (window.__injected || []).concat("inline script");</script>\n'
        '<img src="data:," onerror="window.__injected = (window.__injected || []).concat(\'handler\')">\n'
        '<script src="%(o)s/script.js"></script>\n'
        '<link rel="stylesheet" href="%(o)s/sheet.css">\n'
        '<img src="%(o)s/image.png">\n'
        '<iframe src="%(o)s/frame.html"></iframe>\n'
        '<div style="background: url(%(o)s/background.png)">x</div>\n' % {"o": elsewhere})


def connection_content(retry_url):
    return json.dumps({"heading": "Không thể kết nối", "reason": "r", "countdown": "%d", "retryNow": "Thử lại",
                       "seconds": 0, "url": retry_url})


class PagePolicyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.skip_without_display()
        for path in (PROBE, SPLASH, CONNECTION):
            if not path or not os.path.exists(path):
                raise unittest.SkipTest("the probe or the assembled pages are not built")
        cls.app = Recorder()
        cls.elsewhere = Recorder()

    @classmethod
    def tearDownClass(cls):
        cls.app.shutdown()
        cls.elsewhere.shutdown()

    def setUp(self):
        del self.app.paths[:]
        del self.elsewhere.paths[:]

    def page(self, path, placeholder, value, inject):
        with open(path, encoding="utf-8") as f:
            html = f.read().replace(placeholder, value)
        if inject:
            html = html.replace("</body>", injected_markup(self.elsewhere.origin) + "</body>")
        handle, name = tempfile.mkstemp(suffix=".html")
        with os.fdopen(handle, "w", encoding="utf-8") as f:
            f.write(html)
        self.addCleanup(os.remove, name)
        return name

    def probe(self, page, content_uri="-", then=""):
        result = subprocess.run([PROBE, page, content_uri, then, REPORT, "1500"], capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout.strip().splitlines()[-1])

    def splash(self, inject):
        return self.page(SPLASH, "__TESK_ORIGIN__", self.app.origin, inject)

    def connection(self, inject):
        return self.page(CONNECTION, "__LARKSPAN_CONNECTION__", connection_content(self.app.origin + "/"), inject)

    def test_the_pages_as_built_raise_no_violation(self):
        for name, page, uri in (("splash", self.splash(False), "-"),
                                ("connection", self.connection(False), self.app.origin + "/")):
            with self.subTest(name):
                report = self.probe(page, uri)
                self.assertEqual(report["violations"], [], "the page's own script, style and images are allowed")
                self.assertTrue(report["noZoomStyle"], "the init script's style element applies")
                self.assertEqual(report["pageStyle"], "rgb(11, 14, 17)", "the page's style applies")
        self.assertIn("/api/health", self.app.paths, "the splash's script ran its warm-up")

    def test_nothing_put_in_from_outside_runs_or_loads(self):
        for name, page, uri in (("splash", self.splash(True), "-"),
                                ("connection", self.connection(True), self.app.origin + "/")):
            with self.subTest(name):
                del self.elsewhere.paths[:]
                report = self.probe(page, uri)
                self.assertEqual(report["injected"], [], "no injected script or handler ran")
                self.assertEqual(self.elsewhere.paths, [], "nothing reached another origin")
                directives = {v.split(" ")[0] for v in report["violations"]}
                self.assertTrue({"script-src-elem", "script-src-attr"} & directives or "script-src" in directives,
                                report["violations"])
                if name == "connection":
                    self.assertEqual(report["heading"], "Không thể kết nối", "the page's own script still ran")

    def test_only_the_splash_reaches_the_network_and_only_its_origin(self):
        asks = ('fetch("%s/api/asked", {mode: "no-cors"}).catch(function () {});'
                'fetch("%s/asked", {mode: "no-cors"}).catch(function () {});' % (self.app.origin, self.elsewhere.origin))
        self.probe(self.splash(False), "-", asks)
        self.assertIn("/api/asked", self.app.paths)
        self.assertEqual(self.elsewhere.paths, [])
        del self.app.paths[:]
        self.probe(self.connection(False), self.app.origin + "/", asks)
        self.assertNotIn("/api/asked", self.app.paths, "the connection page makes no request")
        self.assertEqual(self.elsewhere.paths, [])


if __name__ == "__main__":
    unittest.main()
