#!/usr/bin/env python3
"""Files between the real program and peers on other hosts, driven as a person does: lanchat on
one host of a throwaway desktop sends a file from a participant's menu to a lanchat-peer that
receives, and accepts with its transfers window a file another lanchat-peer sends it."""

import hashlib
import os
import sys
import tempfile
import time
import unittest

from PIL import ImageGrab

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "multihost"))
from xsession import XSession, run_unittests  # noqa: E402
import test_multihost as multihost  # noqa: E402
import test_desktop_program as desktop  # noqa: E402
import test_transfer as transfer  # noqa: E402

multihost.TAG = f"lt{os.getpid() % 100000}"
ALICE, RECEIVER, SENDER = 1, 2, 3


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Transfers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(desktop.SHOTS, exist_ok=True)
        cls.work = tempfile.mkdtemp(prefix="lanchat-transfers-")
        cls.network = multihost.Network([ALICE, RECEIVER, SENDER])
        cls.session = XSession()
        cls.home = os.path.join(cls.work, "home")
        os.makedirs(cls.home)
        cls.session.env["HOME"] = cls.home  # downloads go to ~/Downloads/lanchat
        cls.session.env.pop("XDG_CONFIG_HOME", None)
        cls.alice = desktop.Program(cls.session, ALICE, "Alice", cls.work)
        cls.alice.process = cls.alice.start()
        assert XSession.wait_for(lambda: desktop.windows(cls.session, "用户登录"), 20), "no login window"
        desktop.press(cls.session, desktop.windows(cls.session, "用户登录")[0], "Return")
        assert XSession.wait_for(lambda: not desktop.windows(cls.session, "用户登录"), 10), "login did not close"
        cls.files = os.path.join(cls.work, "files")
        os.makedirs(cls.files)
        cls.peers = []

    @classmethod
    def tearDownClass(cls):
        for peer in cls.peers:
            peer.stop()
        desktop.close_desktop(cls.session, cls.network, cls.work)

    def peer(self, host, mode, *arguments):
        program = transfer.Program(host, mode, *arguments)
        self.peers.append(program)
        return program

    def make_file(self, name, size):
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return path

    def window_named(self, title):
        found = self.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.alice.process.pid),
                                     "--name", title).stdout.split()
        return found[0] if found else None

    def place(self, window):
        return desktop.place(self.session, window)

    def shoot(self, window, name):
        x, y, width, height = self.place(window)
        ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.session.display).save(
            f"{desktop.SHOTS}/transfers-{name}.png")

    def test_1_a_file_sent_from_a_participants_menu_arrives_intact(self):
        into = os.path.join(self.work, "received")
        receiver = self.peer(RECEIVER, "receive", "--into", into, "--once")
        path = self.make_file("report.bin", 3 * 1024 * 1024 + 17)
        self.assertTrue(XSession.wait_for(lambda: self.window_named("局域网聊天室"), 10), "no main window")
        main = self.window_named("局域网聊天室")
        # The receiver announces itself within 10 s; then Alice's hello is answered.
        time.sleep(12)
        x, y, width, height = self.place(main)
        # The participant is picked by typing its name into the list, then its menu by the menu
        # key. On a loaded machine a key may come before the menu is up: then it is tried again.
        for attempt in range(3):
            self.session.xdotool("windowactivate", "--sync", main)
            self.session.xdotool("mousemove", str(x + 80), str(y + height - 150), "click", "1")
            self.session.xdotool("type", "--delay", "50", f"T{RECEIVER}")
            time.sleep(0.3 * (attempt + 1))
            self.session.xdotool("key", "Menu")
            time.sleep(0.5 * (attempt + 1))
            self.session.xdotool("key", "Down", "Return")  # 发送文件…
            if XSession.wait_for(lambda: self.window_named("发送文件"), 10):
                break
            self.session.xdotool("key", "Escape")
        self.assertTrue(self.window_named("发送文件"), "no file dialog")
        time.sleep(0.5)
        self.session.xdotool("type", "--delay", "10", path)
        self.session.xdotool("key", "Return")
        self.assertEqual(receiver.finish(30), 0, receiver.out + receiver.err)
        self.assertEqual(receiver.received(), [f"received report.bin {os.path.getsize(path)} {sha(path)}"])
        self.assertEqual(sha(os.path.join(into, "report.bin")), sha(path))
        window = self.window_named("文件传输")
        self.assertIsNotNone(window, "the transfers window follows the transfer")
        time.sleep(0.5)
        self.shoot(window, "sent")

    def test_2_an_offer_opens_the_window_and_alt_a_accepts_it_into_the_downloads(self):
        path = self.make_file("photo.jpg", 1024 * 1024 + 5)
        sender = self.peer(SENDER, "send", "--to", multihost.address(ALICE), path)
        self.assertTrue(XSession.wait_for(lambda: self.window_named("文件传输"), 25), "no transfers window")
        window = self.window_named("文件传输")
        # The offer is the newest row, selected; the window came up without the focus.
        self.session.xdotool("windowactivate", "--sync", window)
        time.sleep(0.3)
        self.session.xdotool("key", "alt+a")
        self.assertEqual(sender.finish(30), 0, sender.out + sender.err)
        received = os.path.join(self.home, "Downloads", "lanchat", "photo.jpg")
        self.assertTrue(XSession.wait_for(lambda: os.path.exists(received), 5), received)
        self.assertEqual(sha(received), sha(path))
        time.sleep(0.5)
        self.shoot(window, "received")


if __name__ == "__main__":
    sys.exit(run_unittests("ip", root_for="network namespaces"))
