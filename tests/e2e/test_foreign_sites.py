"""Only the application gets the shell's powers, with real clicks: a link without target
to another site (a second stand-in on another port) keeps that site in the window under
a native bar that names it and leads back, and its calls of the host functions are
refused and do nothing; a page of the application reached through the other site's
redirect calls them as before; notifications answer the same on a click, at load and
from a timer, granted to the application and to nobody else."""

import time

import harness

# Time in which a link that should not open, or a hand-off that should not happen, would have.
QUIET_SECONDS = 2.0
FOREIGN_CALLS = [["https://news.example/from-foreign"], {"fn": "teskSplashComplete", "args": []}]


def forged_call(app_origin):
    """A call event the other site makes itself, its message followed by a line that names
    the application's page: a sender of the page's own saying, which nothing believes."""
    message = '{"id":0,"name":"teskOpenExternal","args":["https://news.example/forged"]}'
    return {"forge": "7 " + message + "\n" + app_origin + "/features"}


def refused():
    """What another site's call straight to the channel comes to: refused with the verdict.
    The build settled by script answers every call with null, and its verdict goes to the
    stub by the call's id."""
    if harness.SHELL_BIN.endswith("_settle_by_script"):
        return {"outcome": "resolved", "value": None}
    return {"outcome": "rejected", "value": "not available on this page"}


# The bar is the shell's background colour, exactly.
BAR = (0x0B, 0x0E, 0x11)


def is_bar(pixel):
    return all(abs(a - b) <= 2 for a, b in zip(pixel, BAR))


class ForeignSites(harness.ShellTestCase):

    def start(self, name, query, foreign_calls=None, page="features", app_calls=None):
        """The shell on the application's /<page>?foreign=<a second stand-in>&query; returns
        the shell and the page's first record ("layout" of /features, "page" of another).
        `app_calls(foreign_origin)` gives the calls of the application's pages."""
        self.foreign = harness.Standin()
        self.addCleanup(self.foreign.stop)
        self.foreign.ensure()
        # ensure() points the harness at the newest stand-in; the application's stays this one.
        harness.ORIGIN = self.standin.base
        if foreign_calls:
            self.foreign.post("/__control/bridge", {"calls": foreign_calls})
        if app_calls:
            self.standin.post("/__control/bridge", {"calls": app_calls(self.foreign.base)})
        self.standin.post("/__control/landing", {"path": "/%s?foreign=%s%s" % (page, self.foreign.base, query)})
        sandbox = harness.Sandbox(name)
        self.addCleanup(sandbox.remove)
        shell = harness.Shell(sandbox, name)
        self.addCleanup(shell.kill)
        shell.start()
        shell.wait_window()
        kind = "layout" if page == "features" else "page"
        layout = self.standin.wait_record(lambda r: r.get("type") == kind and r.get("page") == page, 30,
                                          "the %s page" % page)
        shell.activate()
        return shell, layout

    def foreign_layout(self, app_height):
        """The other site's page once the bar above it has taken its height from the view."""
        def shrunk():
            layouts = self.foreign.records_of("layout")
            return layouts and layouts[-1]["viewport"][1] < app_height and layouts[-1]
        try:
            return harness.wait_until(shrunk, 20, "the other site's page under the bar")
        except AssertionError as e:
            raise AssertionError("%s; its layouts: %r" % (e, [r["viewport"] for r in self.foreign.records_of("layout")]))

    def click(self, shell, layout, feature, top=0):
        x, y = layout["rects"][feature]
        shell.click(x, y + top)

    def picture(self, shell, name, painted=lambda pixel, width: True, wid=None):
        """The window's picture (`wid`, else the shell's) once `painted(pixel, width)` holds
        of it (the engine paints a page late under Xvfb, at no fixed moment)."""
        def take():
            path = harness.artifact_path(name)
            harness.run_tool(["import", "-window", str(wid or shell.wid), path], timeout=20)
            width, height, pixels = harness.read_ppm(path)
            pixel = lambda x, y: tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3])
            return (width, height, pixel) if painted(pixel, width) else None
        return harness.wait_until(take, 15, "the picture of %s" % name, interval=0.3)

    def test_a_link_without_target_keeps_the_site_under_a_bar_that_leads_back(self):
        shell, layout = self.start("foreign-site", "", FOREIGN_CALLS + [forged_call(self.standin.base)])
        entries = len(self.standin.entry_requests())
        app_height = layout["viewport"][1]
        # The application's page, painted: its own header at the top, no bar.
        self.picture(shell, "foreign-site-before.png", lambda pixel, width: not is_bar(pixel(width // 2, 4)))

        self.click(shell, layout, "foreign")
        theirs = self.foreign_layout(app_height)
        done = self.foreign.wait_record(lambda r: r.get("type") == "bridge-done", 20, "the other site's calls")
        self.assertEqual(done["count"], 3)
        self.assertEqual(len(self.foreign.records_of("bridge-forged")), 1)
        for record in self.foreign.records_of("bridge"):
            self.assertEqual((record["outcome"], record["value"]), ("rejected", "not available on this page"),
                             record["fn"])
        time.sleep(QUIET_SECONDS)
        self.assertEqual(shell.sandbox.opened(), [], "the other site's teskOpenExternal opened a link, or its forged call")
        self.assertEqual(len(self.standin.entry_requests()), entries, "the other site's teskSplashComplete handed off")

        bar_height = app_height - theirs["viewport"][1]
        self.assertGreaterEqual(bar_height, 24, "no bar above the other site's page, or it does not shrink the view")
        middle = bar_height // 2
        width, _, pixel = self.picture(shell, "foreign-site-bar.png",
                                       lambda pixel, width: not is_bar(pixel(width // 2, bar_height + 4)))
        row = [pixel(x, middle) for x in range(width)]
        self.assertGreater(sum(map(is_bar, row)) / width, 0.5, "the bar is not in the shell's colour")
        self.assertGreater(sum(1 for p in row[:width // 2] if min(p) > 140), 3, "no light text at the bar's left")
        clicked = self.standin.clock()
        shell.click(self.bar_button(row, width), middle)
        self.wait_page("features", clicked, timeout=15)
        harness.wait_until(lambda: [r for r in self.standin.records_of("layout")
                                    if r["time"] > clicked and r["viewport"][1] == app_height], 10,
                           "the application's page in the whole view again")
        self.picture(shell, "foreign-site-back.png", lambda pixel, width: not is_bar(pixel(width // 2, 4)))
        self.close_and_check(shell)

    def test_no_channel_answers_a_frame_of_another_site_and_the_sites_own_page_is_refused(self):
        """Past the stubs, straight to every channel a document can reach: a frame of the
        other site inside the application's page finds none, and the other site's page in
        the main window is refused as through its stubs."""
        probe = {"probe": "https://news.example/probe"}
        shell, layout = self.start("foreign-frame", "", FOREIGN_CALLS + [probe],
                                   app_calls=lambda foreign: [{"frame": foreign + "/"}])
        entries = len(self.standin.entry_requests())
        framed = self.foreign.wait_record(lambda r: r.get("type") == "bridge-probe" and r.get("page") == "home", 20,
                                          "the frame's probe")
        for way, result in framed["ways"].items():
            self.assertIn(result["outcome"], ("none", "threw"), "the frame reached a channel: %s" % way)
        frame_calls = [r for r in self.foreign.records_of("bridge") if r.get("page") == "home"]
        self.assertEqual([r["outcome"] for r in frame_calls], ["threw", "threw"], "the frame has the stubs")

        self.click(shell, layout, "foreign")
        theirs = self.foreign.wait_record(lambda r: r.get("type") == "bridge-probe" and r.get("page") == "features",
                                          20, "the other site's probe in the main window")
        self.assertEqual(theirs["ways"]["own"], refused())
        self.assertEqual(theirs["ways"]["own, not a call"], {"outcome": "rejected", "value": "no answer from the host"})
        time.sleep(QUIET_SECONDS)
        self.assertEqual(shell.sandbox.opened(), [], "a probe or a call of the other site opened a link")
        self.assertEqual(len(self.standin.entry_requests()), entries, "the other site's teskSplashComplete handed off")
        self.close_and_check(shell)

    def test_a_page_that_replaces_the_built_ins_is_handed_nothing_of_the_channel(self):
        """The application's page and then the other site's replace every built-in the
        channel could look up during a call, and call it straight: neither is handed a
        function of the channel's, so neither can settle a call or send one with an id or
        a URL of its own; the application's call opens its link, the other site's is
        refused."""
        mine = "https://app.example/tamper"
        shell, layout = self.start("foreign-tamper", "", [{"tamper": "https://news.example/tamper"}],
                                   app_calls=lambda foreign: [{"tamper": mine}])
        ours = self.standin.wait_record(lambda r: r.get("type") == "bridge-tamper", 20, "the application's call")
        self.assertEqual((ours["caught"], ours["forged"]), (0, []), "the page caught a function of the channel")
        self.assertEqual(ours["direct"], {"outcome": "resolved", "value": None})
        harness.wait_until(lambda: shell.sandbox.opened() == [mine], 10, "the application's link opened")

        self.click(shell, layout, "foreign")
        theirs = self.foreign.wait_record(lambda r: r.get("type") == "bridge-tamper" and r.get("page") == "features",
                                          20, "the other site's call in the main window")
        self.assertEqual((theirs["caught"], theirs["forged"]), (0, []), "the other site caught a function of the channel")
        self.assertEqual(theirs["direct"], refused())
        time.sleep(QUIET_SECONDS)
        self.assertEqual(shell.sandbox.opened(), [mine], "the other site's call opened a link")
        self.close_and_check(shell)

    def bar_button(self, row, width):
        """The centre column of the bar's button on a row of the bar: the run of another
        colour that ends nearest the right edge."""
        right = max(x for x in range(width) if not is_bar(row[x]))
        left = right
        while left > 0 and not is_bar(row[left - 1]):
            left -= 1
        self.assertGreater(right - left, 40, "no button at the bar's right")
        return (left + right) // 2

    def test_a_second_window_shows_another_site_as_the_main_window_does(self):
        shell, main = self.start("foreign-second-window", "", page="windows")
        left, top, width, height = main["probes"]["own-origin"]
        shell.click(left + width // 2, top + height // 2)
        [(wid, _, _)] = harness.wait_until(lambda: [w for w in shell.windows() if w[0] != shell.wid], 15,
                                           "a second window")
        ours = self.standin.wait_record(lambda r: r.get("type") == "page" and "from=link" in r["href"], 15,
                                        "the second window's page")
        own_height = ours["viewport"][1]
        harness.run_tool(["xdotool", "windowactivate", "--sync", str(wid)])
        left, top, width, height = ours["probes"]["other-here"]
        harness.run_tool(["xdotool", "mousemove", "--window", str(wid), str(left + width // 2),
                          str(top + height // 2), "click", "1"])
        theirs = self.foreign_layout(own_height)
        bar_height = own_height - theirs["viewport"][1]
        middle = bar_height // 2
        width, _, pixel = self.picture(shell, "foreign-second-window-bar.png",
                                       lambda pixel, width: not is_bar(pixel(width // 2, bar_height + 4)), wid)
        row = [pixel(x, middle) for x in range(width)]
        self.assertGreater(sum(map(is_bar, row)) / width, 0.5, "no bar in the second window")
        clicked = self.standin.clock()
        harness.run_tool(["xdotool", "mousemove", "--window", str(wid), str(self.bar_button(row, width)), str(middle),
                          "click", "1"])
        self.wait_page("windows", clicked, timeout=15)
        self.picture(shell, "foreign-second-window-back.png", lambda pixel, width: not is_bar(pixel(width // 2, 4)),
                     wid)
        self.assertEqual(len(shell.windows()), 2, "the button opened or closed a window")
        self.close_and_check(shell)

    def test_the_application_reached_through_another_sites_redirect_keeps_its_powers(self):
        shell, layout = self.start("foreign-redirect", "")
        self.click(shell, layout, "foreign-return")
        record = self.standin.wait_record(lambda r: r.get("type") == "bridge", 20, "the call after the redirects")
        self.assertEqual(record["outcome"], "resolved")
        harness.wait_until(lambda: shell.sandbox.opened(), 10, "the default URL handler")
        self.assertEqual(shell.sandbox.opened(), ["https://news.example/after-redirect"])
        page = self.standin.wait_record(lambda r: r.get("type") == "page" and r.get("page") == "signals", 10,
                                        "the signals page")
        self.assertEqual(page["viewport"][1], layout["viewport"][1], "a bar over the application")
        self.close_and_check(shell)

    def test_notifications_answer_alike_with_or_without_a_gesture(self):
        shell, layout = self.start("foreign-notifications", "&ask=load,timer")

        def asked(standin, count):
            try:
                return harness.wait_until(lambda: len(standin.records_of("notification-ask")) >= count and
                                          standin.records_of("notification-ask"), 15, "%d answers" % count)
            except AssertionError as e:
                raise AssertionError("%s; got %r" % (e, standin.records_of("notification-ask"))) from None

        asked(self.standin, 2)
        self.click(shell, layout, "ask")
        ours = {r["when"]: r for r in asked(self.standin, 3)}
        self.click(shell, layout, "foreign")
        theirs_layout = self.foreign_layout(layout["viewport"][1])
        asked(self.foreign, 2)
        self.click(shell, theirs_layout, "ask", top=layout["viewport"][1] - theirs_layout["viewport"][1])
        theirs = {r["when"]: r for r in asked(self.foreign, 3)}
        for when in ("click", "load", "timer"):
            with self.subTest("the application's origin", when=when):
                r = ours[when]
                self.assertEqual((r["promised"], r["told"], r["property"], r["query"]),
                                 ("granted", "granted", "granted", "granted"))
            with self.subTest("another origin", when=when):
                r = theirs[when]
                self.assertEqual((r["promised"], r["told"]), ("denied", "denied"))
                self.assertNotEqual(r["property"], "granted")
                self.assertNotEqual(r["query"], "granted")
        self.close_and_check(shell)
