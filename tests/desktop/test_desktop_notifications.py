#!/usr/bin/env python3
"""Lines aimed at the user while the window is hidden, as desktop notifications: lanchat on
one host of a throwaway desktop with a private session bus and a notification service of the
test's own, lanchat-peer on a second host whispering to it, and a crowd of forged senders on a
third."""

import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from PIL import ImageGrab

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "multihost"))
from xsession import XSession, run_unittests  # noqa: E402
import test_multihost as multihost  # noqa: E402
import test_desktop_program as desktop  # noqa: E402

SERVICE = os.environ.get("LANCHAT_NOTIFICATION_SERVICE", "build/tests/notification_service")
multihost.TAG = f"ln{os.getpid() % 100000}"
# Senders that host 3 pretends to be: addresses of the segment that no host has.
CROWD_HOST = 3
FORGED = [f"{multihost.SUBNET}.{n}" for n in range(100, 200)]
BURST = 3  # people with a notification of their own before the rest are counted in one


class NotificationService:
    """The stand-in service: what it reported, and commands to it."""

    def __init__(self, env):
        self.process = subprocess.Popen([SERVICE], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.reports = []
        threading.Thread(target=self._read, daemon=True).start()
        assert XSession.wait_for(lambda: "ready" in self.reports, 10), f"service: {self.reports}"

    def _read(self):
        for line in self.process.stdout:
            self.reports.append(line.rstrip("\n"))

    def notifications(self):
        return [json.loads(line[len("notify "):]) for line in list(self.reports) if line.startswith("notify ")]

    def tell(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.tell("quit")
            self.process.wait(timeout=5)


class Notifications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(desktop.SHOTS, exist_ok=True)
        cls.work = tempfile.mkdtemp(prefix="lanchat-notify-")
        cls.network = multihost.Network([1, 2, CROWD_HOST])
        cls.session = XSession()
        # A bus at a path, not an abstract socket: those do not cross network namespaces.
        cls.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                    f"--address=unix:path={cls.work}/bus"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cls.session.env["DBUS_SESSION_BUS_ADDRESS"] = cls.bus.stdout.readline().strip()
        cls.service = NotificationService(cls.session.env)
        cls.alice = desktop.Program(cls.session, 1, "Alice", cls.work)
        cls.alice.process = cls.alice.start()
        assert XSession.wait_for(lambda: desktop.windows(cls.session, "用户登录"), 20), "no login window"
        desktop.press(cls.session, desktop.windows(cls.session, "用户登录")[0], "Return")
        assert XSession.wait_for(lambda: not desktop.windows(cls.session, "用户登录"), 10), "login did not close"
        assert XSession.wait_for(lambda: cls.main_windows(), 10), "no main window"
        cls.peer = multihost.Peer(2, "--to", multihost.address(1), "--private")

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        cls.service.stop()
        cls.bus.kill()
        desktop.close_desktop(cls.session, cls.network, cls.work)

    @classmethod
    def main_windows(cls):
        return cls.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(cls.alice.process.pid),
                                   "--name", "局域网聊天室").stdout.split()

    def main_window(self):
        found = self.main_windows()
        self.assertTrue(found, "Alice's main window is on screen")
        info = dict(line.strip().split(": ", 1) for line in
                    self.session.run("xwininfo", "-id", found[0]).stdout.splitlines() if ": " in line)
        return (found[0], int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))

    def hide_to_tray(self):
        """The skin's minimise button, the third of the caption's buttons from the right."""
        window, x, y, width, _ = self.main_window()
        self.session.xdotool("windowactivate", "--sync", window)
        time.sleep(0.3)
        self.session.xdotool("mousemove", str(x + width - 3 * 19 - 3 + 9), str(y + 4 + 10), "click", "1")
        self.assertTrue(XSession.wait_for(lambda: desktop.map_state(self.session, window) == "IsUnMapped", 5),
                        "the minimise button hid the window")
        return window

    def notified(self, count):
        return XSession.wait_for(lambda: len(self.service.notifications()) >= count, 10)

    def test_1_a_whisper_notifies_escaped_the_next_replaces_it_and_the_action_restores(self):
        window = self.hide_to_tray()
        self.peer.send("<b>x</b> & y")
        self.assertTrue(self.notified(1), f"a notification; the service said {self.service.reports}")
        first = self.service.notifications()[0]
        self.assertEqual(first["summary"], "H2")
        self.assertEqual(first["body"], "&lt;b&gt;x&lt;/b&gt; &amp; y", "escaped, not markup")
        self.assertEqual((first["replaces"], first["icon"], first["category"]), (0, "lanchat", "im.received"))
        self.assertIn("default", first["actions"].split(","))

        time.sleep(0.5)  # the service's number comes back before the next line
        self.peer.send("and again")
        self.assertTrue(self.notified(2))
        second = self.service.notifications()[1]
        self.assertEqual((second["replaces"], second["body"]), (first["id"], "and again"),
                         "the same sender's notification is replaced, not stacked")
        self.assertEqual(desktop.map_state(self.session, window), "IsUnMapped", "a notification shows nothing else")

        self.service.tell(f"invoke {first['id']}")
        self.assertTrue(XSession.wait_for(lambda: desktop.map_state(self.session, window) == "IsViewable", 5),
                        "the notification's default action brought the window back")

    def test_2_a_crowd_of_whisperers_opens_the_burst_and_one_notification_that_counts_the_rest(self):
        window = self.hide_to_tray()
        before = len(self.service.notifications())
        commands = "".join(f"addr add {source}/32 dev eth0\n" for source in FORGED)
        subprocess.run(["ip", "-n", multihost.namespace(CROWD_HOST), "-batch", "-"], input=commands.encode(),
                       check=True)
        alice = multihost.address(1)
        for n, source in enumerate(FORGED):
            whispers = [(alice, multihost.chat_packet(f"F{n}".encode(), 2, alice.encode(), f"line {k}".encode()))
                        for k in range(2)]
            multihost.send_burst(CROWD_HOST, whispers, source=source)
        counted = f"另有 {len(FORGED) - BURST} 人发来 {2 * (len(FORGED) - BURST)} 条消息"
        self.assertTrue(XSession.wait_for(
            lambda: any(shown["summary"] == counted for shown in self.service.notifications()[before:]), 15),
            f"the count of the others; the service was told {self.service.notifications()[before:][-3:]}")

        shown = self.service.notifications()[before:]
        opened = [notification for notification in shown if notification["replaces"] == 0]
        self.assertEqual([notification["summary"] for notification in opened],
                         ["F0", "F1", "F2", "另有 1 人发来 1 条消息"], "the burst, then one that counts")
        summary_id = opened[-1]["id"]
        self.assertEqual({notification["id"] for notification in shown if notification["summary"].startswith("另有")},
                         {summary_id}, "the count is updated in place")
        self.assertEqual(desktop.map_state(self.session, window), "IsUnMapped")

        self.service.tell(f"invoke {summary_id}")
        self.assertTrue(XSession.wait_for(lambda: desktop.map_state(self.session, window) == "IsViewable", 5),
                        "the counting notification's default action brought the window back")

    def test_3_a_silent_or_missing_service_holds_nothing_up(self):
        self.service.tell("silent")
        self.assertTrue(XSession.wait_for(lambda: "silent" in self.service.reports, 5))
        window = self.hide_to_tray()
        before = len(self.service.notifications())
        self.peer.send("never answered")
        self.assertTrue(self.notified(before + 1))
        self.service.stop()
        self.peer.send("nobody listens")
        time.sleep(1)

        # The window still answers at once: a second start brings it back, and a typed line goes out.
        second = self.alice.start()
        self.assertEqual(second.wait(timeout=20), 0)
        self.assertTrue(XSession.wait_for(lambda: desktop.map_state(self.session, window) == "IsViewable", 5))
        self.session.xdotool("windowactivate", "--sync", window)
        time.sleep(0.3)
        self.session.xdotool("type", "--delay", "20", "still here")
        self.session.xdotool("key", "Return")
        self.assertTrue(XSession.wait_for(lambda: "still here" in self.peer.bodies(), 5))
        # Both whispers are in the for-me pane: look at it.
        _, x, y, width, height = self.main_window()
        time.sleep(0.5)
        ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.session.display).save(
            f"{desktop.SHOTS}/notifications-after-silent-service.png")


if __name__ == "__main__":
    sys.exit(run_unittests("ip", root_for="network namespaces"))
