"""What a page asks of the desktop besides links, on the stand-in's /features page,
with real clicks: downloads into the XDG download folder with plain, unique names
and a notice in the window; notifications to the desktop's notification service;
the question box for a permission of the application's own origin and none for
another's; GTK's print dialog and file chooser."""

import json
import os
import re
import subprocess
import time

import harness
import update_helpers

# How long the download notice stays, with room for a slow machine.
NOTICE_GONE_SECONDS = 12
# Time in which a wrongly shown box, or a wrongly kept file, would have appeared.
QUIET_SECONDS = 2.0
# The notification recorder needs GLib's bindings, Debian's python3-gi, which only
# Debian's own interpreter sees.
RECORDER_PYTHON = "/usr/bin/python3"
STATEMENT = "Mã,Khối lượng,Giá\nFPT,1000,132.1\nVNM,500,68.4\n"


class Features(harness.ShellTestCase):

    def start(self, name, before_start=None, landing="/features"):
        """The shell in a fresh sandbox whose XDG download folder is ~/Tải xuống, on the
        /features page; returns the shell and the controls' centres."""
        self.standin.post("/__control/landing", {"path": landing})
        sandbox = harness.Sandbox(name)
        self.addCleanup(sandbox.remove)
        self.downloads = os.path.join(sandbox.home, "Tải xuống")
        with open(os.path.join(sandbox.config_home, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Tải xuống"\n')
        if before_start:
            before_start(sandbox)
        shell = harness.Shell(sandbox, name)
        self.addCleanup(shell.kill)
        shell.start()
        shell.wait_window()
        layout = self.standin.wait_record(lambda r: r.get("type") == "layout", 30, "the features page")
        shell.activate()
        return shell, layout

    def wait_file(self, name, what):
        try:
            harness.wait_until(lambda: name in self.files(), 15, what)
        except AssertionError as e:
            raise AssertionError("%s; the folder holds %r" % (e, self.files())) from None

    def files(self):
        return sorted(os.listdir(self.downloads)) if os.path.isdir(self.downloads) else []

    def click(self, shell, layout, feature, top=0):
        """Clicks a control of a page whose view starts `top` pixels down the window."""
        x, y = layout["rects"][feature]
        shell.click(x, y + top)

    def notice_button(self, shell):
        """The centre of the notice's button: the grey of GTK's dark button in the bottom
        band of the window, lighter than the bar and the page around it."""
        width, height, pixels = harness.read_ppm(shell.screenshot("download-button.png"))
        hits = []
        for y in range(height - 80, height):
            for x in range(width // 2 - 300, width // 2 + 300):
                r, g, b = pixels[3 * (y * width + x):3 * (y * width + x) + 3]
                if 44 <= r <= 80 and abs(r - g) <= 4 and abs(r - b) <= 4:
                    hits.append((x, y))
        self.assertGreater(len(hits), 200, "no button in the notice")
        return (sum(x for x, _ in hits) // len(hits), sum(y for _, y in hits) // len(hits))

    def notice_region(self, shell, name):
        width, height, pixels = harness.read_ppm(shell.screenshot(name))
        return harness.region(width, pixels, width // 2 - 200, height - 70, 400, 60)

    def test_downloads_land_in_the_download_folder_under_plain_unique_names(self):
        shell, layout = self.start("features-downloads")
        before = self.notice_region(shell, "download-before.png")

        self.click(shell, layout, "download")
        self.wait_file("statement.csv", "statement.csv in the download folder")
        with open(os.path.join(self.downloads, "statement.csv"), encoding="utf-8") as f:
            harness.wait_until(lambda: f.seek(0) == 0 and f.read() == STATEMENT, 5, "the whole statement")
        time.sleep(0.5)
        shown = self.notice_region(shell, "download-notice.png")
        self.assertNotEqual(shown, before, "no notice of the download in the window")
        # Its button opens the download folder in the desktop's file manager.
        shell.click(*self.notice_button(shell))
        opened = harness.wait_until(lambda: shell.sandbox.opened(), 10, "the folder at the file manager")
        self.assertEqual(opened, [self.downloads], "GIO hands a local folder over as its path")

        self.click(shell, layout, "download")
        self.wait_file("statement (1).csv", "the second statement under a new name")
        with open(os.path.join(self.downloads, "statement.csv"), encoding="utf-8") as f:
            self.assertEqual(f.read(), STATEMENT, "the first statement was overwritten")

        self.click(shell, layout, "download-climb")
        self.wait_file("x.csv", "the climbing name kept inside the folder (the engine adds the type's extension)")
        self.click(shell, layout, "download-separators")
        self.wait_file("sao kê.csv", "the last part of a name with separators")
        for outside in (os.path.join(shell.sandbox.home, "x.csv"), os.path.join(shell.sandbox.root, "x.csv"),
                        os.path.join(os.path.dirname(shell.sandbox.root), "x.csv")):
            self.assertFalse(os.path.exists(outside), "a download escaped to %s" % outside)

        self.click(shell, layout, "download-broken")
        time.sleep(QUIET_SECONDS + 1.5)
        self.assertEqual(self.files(), ["sao kê.csv", "statement (1).csv", "statement.csv", "x.csv"],
                         "a broken download left a file behind")

        harness.wait_until(lambda: self.notice_region(shell, "download-gone.png") == before, NOTICE_GONE_SECONDS,
                           "the notice to go")
        self.close_and_check(shell)

    def test_notifications_of_the_application_reach_the_desktop(self):
        recorder = {}

        def start_recorder(sandbox):
            recorder["file"] = os.path.join(sandbox.root, "notifications.jsonl")
            recorder["click"] = os.path.join(sandbox.root, "click")
            recorder["process"] = subprocess.Popen(
                [RECORDER_PYTHON, os.path.join(harness.HERE, "notification_recorder.py"), recorder["file"],
                 recorder["click"]], env=sandbox.env(), stdout=subprocess.PIPE, text=True)
            self.addCleanup(lambda: (recorder["process"].terminate(), recorder["process"].wait(10)))
            self.assertEqual(recorder["process"].stdout.readline().strip(), "ready")

        shell, layout = self.start("features-notifications", start_recorder)
        self.assertEqual(layout["notificationPermission"], "granted", "the application's origin was not granted")
        self.click(shell, layout, "notify")
        record = self.standin.wait_record(lambda r: r.get("type") == "notification", 10, "the page's notification")
        self.assertEqual((record["permission"], record["shown"]), ("granted", True))

        def notified():
            if not os.path.exists(recorder["file"]):
                return None
            with open(recorder["file"], encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        calls = harness.wait_until(notified, 10, "the Notify call on the session bus")
        self.assertEqual([(c["summary"], c["body"]) for c in calls], [("Cảnh báo giá FPT", "FPT vượt 132,00")])
        self.assertEqual(update_helpers.question_boxes(shell), [], "a box asked about notifications")

        # A click on the notification reaches the page, and the window comes to the front,
        # with the activation token the service gave for that click and no other. A token
        # sent by another client of the bus is not the service's.
        def startup_id():
            found = re.search(r'= "([^"]*)"', harness.run_tool(["xprop", "-id", str(shell.wid), "_NET_STARTUP_ID"]))
            return found.group(1) if found else None

        forged = subprocess.run(
            ["gdbus", "emit", "--session", "--object-path", "/org/freedesktop/Notifications", "--signal",
             "org.freedesktop.Notifications.ActivationToken", "uint32 1", "forged-token"],
            env=shell.sandbox.env(), capture_output=True, text=True, timeout=10)
        self.assertEqual(forged.returncode, 0, forged.stderr)
        for token in ("", "larkspan-test-token"):
            with self.subTest(token=token):
                since = self.standin.clock()
                harness.run_tool(["xdotool", "windowminimize", "--sync", str(shell.wid)])
                with open(recorder["click"], "w", encoding="utf-8") as f:
                    f.write(token)
                self.standin.wait_record(lambda r: r.get("type") == "notification-click" and r["time"] > since, 10,
                                         "the click on the notification")
                harness.wait_until(lambda: harness.run_tool(["xdotool", "getactivewindow"]).strip() == str(shell.wid),
                                   10, "the window at the front")
                self.assertEqual(startup_id(), token or None)
        self.close_and_check(shell)

    def test_a_permission_is_asked_once_for_the_application_and_denied_to_others(self):
        foreign = harness.Standin()
        self.addCleanup(foreign.stop)
        foreign.ensure()
        # ensure() points the harness at the newest stand-in; the application's stays this one.
        harness.ORIGIN = self.standin.base
        shell, layout = self.start("features-permissions", landing="/features?foreign=" + foreign.base)
        watch = update_helpers.BoxWatch(shell)

        self.click(shell, layout, "location")
        box = watch.wait_box()
        self.assertEqual(box.transient_for, shell.wid, "the box is not owned by the window that asked")
        time.sleep(0.5)
        harness.run_tool(["import", "-window", str(box.wid), harness.artifact_path("permission-box.png")], timeout=20)
        harness.run_tool(["xdotool", "windowactivate", "--sync", str(box.wid)])
        shell.key("Left", "Return")
        watch.wait_no_box()
        first = self.standin.wait_record(lambda r: r.get("type") == "location", 10, "the location's outcome")
        self.assertEqual((first["outcome"], first["code"]), ("error", 1), "No did not deny the location")

        shell.activate()
        self.click(shell, layout, "location")
        watch.until_no_box_opens(lambda: len(self.standin.records_of("location")) == 2, 10, "the second outcome")
        self.assertEqual(self.standin.records_of("location")[1]["code"], 1, "the answer was not kept")

        # The same page from another origin: denied, and nobody asked.
        shell.activate()
        self.click(shell, layout, "foreign")
        # Another site's page sits under the bar that names it: its view starts lower.
        theirs = harness.wait_until(lambda: [r for r in foreign.records_of("layout")
                                             if r["viewport"][1] < layout["viewport"][1]], 20,
                                    "the other origin's page under its bar")[-1]
        self.assertEqual(theirs["notificationPermission"], "default")
        bar = layout["viewport"][1] - theirs["viewport"][1]
        shell.activate()
        self.click(shell, theirs, "notify", bar)
        self.click(shell, theirs, "location", bar)
        watch.until_no_box_opens(lambda: foreign.records_of("notification") and foreign.records_of("location"), 10,
                                 "the other origin's outcomes")
        self.assertEqual(foreign.records_of("notification")[0]["permission"], "denied")
        self.assertEqual(foreign.records_of("location")[0]["code"], 1)
        watch.during(QUIET_SECONDS)
        self.assertEqual(watch.most_at_once, 1, "a box asked for another origin")
        self.close_and_check(shell)

    def test_print_dialog_and_file_chooser(self):
        shell, layout = self.start("features-dialogs")
        chosen = os.path.join(shell.sandbox.home, "lenh.csv")
        with open(chosen, "w", encoding="utf-8") as f:
            f.write("FPT,mua,100\n")

        self.click(shell, layout, "print")
        dialog = self.wait_dialog(shell, "the print dialog")
        shell.screenshot("print-dialog.png")
        self.close_dialog(shell, dialog)
        self.standin.wait_record(lambda r: r.get("type") == "print", 10, "window.print() to return")

        shell.activate()
        self.click(shell, layout, "file")
        dialog = self.wait_dialog(shell, "the file chooser")
        harness.run_tool(["xdotool", "windowactivate", "--sync", str(dialog)])
        shell.key("ctrl+l")
        harness.run_tool(["xdotool", "type", "--delay", "20", chosen])
        time.sleep(0.5)
        harness.run_tool(["import", "-window", str(dialog), harness.artifact_path("file-chooser.png")], timeout=20)
        shell.key("Return")
        record = self.standin.wait_record(lambda r: r.get("type") == "file", 10, "the chosen file in the page")
        self.assertEqual((record["names"], record["texts"]), (["lenh.csv"], ["FPT,mua,100\n"]))

        shell.activate()
        shell.click(5, 5)
        shell.key("ctrl+p")
        dialog = self.wait_dialog(shell, "the print dialog of Ctrl+P")
        self.close_dialog(shell, dialog)
        self.close_and_check(shell)

    def wait_dialog(self, shell, what):
        def find():
            for wid in self.dialogs(shell):
                return wid
            return None
        return harness.wait_until(find, 15, what, interval=0.1)

    def dialogs(self, shell):
        """The shell's visible dialog windows, whatever their title."""
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(shell.process.pid),
                                "--name", "."], capture_output=True, text=True, timeout=10).stdout.split()
        return [int(w) for w in found
                if int(w) != shell.wid and "_NET_WM_WINDOW_TYPE_DIALOG" in update_helpers._xprop(int(w))]

    def close_dialog(self, shell, dialog):
        harness.run_tool(["xdotool", "windowactivate", "--sync", str(dialog)])
        shell.key("Escape")
        harness.wait_until(lambda: dialog not in self.dialogs(shell), 10, "the dialog to close")


if __name__ == "__main__":
    import unittest
    unittest.main()
