"""Helpers for the update service's whole-program tests: version records to
publish on the stand-in, the shell's question boxes as X windows, and counting
the version checks that reached the stand-in. Every wait has a deadline."""

import collections
import re
import subprocess
import time
import unittest
import urllib.parse

import harness

# The shell's own path under the origin from which the tests offer a build.
DOWNLOAD_PATH = "/download/Larkspan-v2.exe"

# A box is found by sampling the display; between two samples a faulty second box
# would have to open and close again, which takes far longer than this.
SAMPLE_SECONDS = 0.2


def needs_test_polling():
    """Skips a test that watches several checks unless the build polls every few seconds."""
    if not 0 < harness.POLL_SECONDS <= 5:
        raise unittest.SkipTest("needs a test build that polls every few seconds (LARKSPAN_TEST_POLL_PERIOD_SECONDS)")


def origin_with(scheme=None, host=None):
    """The origin with its scheme or host replaced, the port kept."""
    parts = urllib.parse.urlsplit(harness.ORIGIN)
    netloc = "%s:%d" % (host or parts.hostname, parts.port) if parts.port else (host or parts.hostname)
    return "%s://%s" % (scheme or parts.scheme, netloc)


def plain_record(web_build_id):
    """A record that offers no desktop build."""
    return {"webBuildId": web_build_id, "exeVersionCode": harness.VERSION_CODE,
            "minExeVersionCode": harness.VERSION_CODE, "exeVersionName": "1.0.0",
            "exeAvailable": False, "exeUrl": "", "forceUpdate": False}


def offer_record(exe_url, web_build_id="w1", code=None, name="2.0.0"):
    """A record whose minimum is above this build: it offers the build `code`
    (the next one by default) when exe_url lies on the origin."""
    code = harness.VERSION_CODE + 1 if code is None else code
    return {"webBuildId": web_build_id, "exeVersionCode": code, "minExeVersionCode": code,
            "exeVersionName": name, "exeAvailable": True, "exeUrl": exe_url, "forceUpdate": False}


def publish(standin, record):
    standin.post("/__control/version", record)


def version_checks(standin, since=None):
    return [e for e in standin.requests("/api/app/version") if since is None or e["time"] > since]


def wait_checks(standin, since, count, watch=None):
    """Waits until count version checks have arrived after since, sampling the boxes
    with watch meanwhile if given. A check's answer and its reaction follow within a
    fraction of the period, so the results of every check but the last are visible
    once this returns."""
    def enough(_=None):
        checks = version_checks(standin, since)
        return checks if len(checks) >= count else None
    timeout, what = count * harness.POLL_SECONDS + 5, "%d version checks" % count
    return watch.until(enough, timeout, what) if watch else harness.wait_until(enough, timeout, what)


def page_loads(standin, since):
    return [e for e in standin.page_requests() if e["time"] > since]


Box = collections.namedtuple("Box", "wid transient_for modal")


def _xprop(wid):
    return subprocess.run(["xprop", "-id", str(wid), "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR",
                           "_NET_WM_STATE"], capture_output=True, text=True, timeout=10).stdout


def question_boxes(shell):
    """The visible dialog windows titled Larkspan that belong to the shell's process."""
    boxes = []
    for wid, _, _ in shell.windows():
        props = _xprop(wid)
        pid = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", props)
        if not pid or int(pid.group(1)) != shell.process.pid or "_NET_WM_WINDOW_TYPE_DIALOG" not in props:
            continue
        owner = re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)", props)
        boxes.append(Box(wid, int(owner.group(1), 16) if owner else None, "_NET_WM_STATE_MODAL" in props))
    return boxes


class BoxWatch:
    """Samples the shell's question boxes while a test waits: every box seen, and the
    most that were open at one time."""

    def __init__(self, shell):
        self.shell = shell
        self.seen = {}
        self.most_at_once = 0

    def sample(self):
        boxes = question_boxes(self.shell)
        for box in boxes:
            self.seen.setdefault(box.wid, box)
        self.most_at_once = max(self.most_at_once, len(boxes))
        return boxes

    def until(self, condition, timeout, what):
        """Samples until condition() returns a true value, for at most timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            boxes = self.sample()
            value = condition(boxes)
            if value:
                return value
            if time.monotonic() >= deadline:
                raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
            time.sleep(SAMPLE_SECONDS)

    def until_no_box_opens(self, condition, timeout, what):
        """As until, failing at once when a box opens: it would hold up what is awaited."""
        def check(boxes):
            if boxes:
                raise AssertionError("a question box opened while waiting for %s" % what)
            return condition()
        return self.until(check, timeout, what)

    def during(self, seconds):
        """Samples for the given time."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.sample()
            time.sleep(SAMPLE_SECONDS)

    def wait_box(self, timeout=10):
        return self.until(lambda boxes: boxes[0] if boxes else None, timeout, "the update offer's box")

    def wait_no_box(self, timeout=5):
        self.until(lambda boxes: not boxes, timeout, "the box to close")


def answer_yes(shell, box):
    """Return in the box: Yes is its default button."""
    harness.run_tool(["xdotool", "windowactivate", "--sync", str(box.wid)])
    shell.key("Return")


def wait_opened(sandbox, count, timeout=10):
    def enough():
        opened = sandbox.opened()
        return opened if len(opened) >= count else None
    return harness.wait_until(enough, timeout, "%d address(es) at the default URL handler" % count)
