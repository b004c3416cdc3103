#!/usr/bin/env python3
"""The history of the real program: lanchat on one host of a throwaway desktop, with a data
folder of its own, keeps what a lanchat-peer on a second host says; Ctrl+F opens the history
window with those lines; once the program is closed, `lanchat-peer history` prints them."""

import json
import os
import subprocess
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

multihost.TAG = f"lh{os.getpid() % 100000}"
SAID = ["会议室改到三楼 301", "Meeting room moved to 301, bring the report"]


class History(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(desktop.SHOTS, exist_ok=True)
        cls.work = tempfile.mkdtemp(prefix="lanchat-history-")
        cls.data = os.path.join(cls.work, "data")
        cls.network = multihost.Network([1, 2])
        cls.session = XSession()
        cls.session.env["XDG_DATA_HOME"] = cls.data
        cls.alice = desktop.Program(cls.session, 1, "Alice", cls.work)
        cls.alice.process = cls.alice.start()
        assert XSession.wait_for(lambda: desktop.windows(cls.session, "用户登录"), 20), "no login window"
        desktop.press(cls.session, desktop.windows(cls.session, "用户登录")[0], "Return")
        assert XSession.wait_for(lambda: not desktop.windows(cls.session, "用户登录"), 10), "login did not close"
        assert XSession.wait_for(lambda: cls.windows_named("局域网聊天室"), 10), "no main window"
        cls.peer = multihost.Peer(2)

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        desktop.close_desktop(cls.session, cls.network, cls.work)

    @classmethod
    def windows_named(cls, name):
        return cls.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(cls.alice.process.pid),
                                   "--name", name).stdout.split()

    def place(self, window):
        return desktop.place(self.session, window)

    def kept(self, *options):
        """What `lanchat-peer history --json` prints from Alice's store."""
        done = subprocess.run([multihost.PEER, "history", "--json", *options], capture_output=True, text=True,
                              env=dict(os.environ, XDG_DATA_HOME=self.data, LANG="C.UTF-8"), timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [json.loads(line) for line in done.stdout.splitlines()]

    def test_1_lines_from_a_peer_are_kept_and_found_by_ctrl_f(self):
        self.assertTrue(XSession.wait_for(lambda: any("Alice" in h + b for _, _, _, h, b in self.peer.lines()), 20),
                        "Alice joined")
        for text in SAID:
            self.peer.send(text)
        # Kept while the program runs: the recorder writes every 100 ms.
        self.assertTrue(XSession.wait_for(lambda: [k["text"] for k in self.kept("--from", multihost.address(2))] == SAID, 10),
                        f"kept: {self.kept()}")

        main = self.windows_named("局域网聊天室")[0]
        desktop.press(self.session, main, "ctrl+f")
        self.assertTrue(XSession.wait_for(lambda: self.windows_named("聊天记录"), 5), "Ctrl+F opened the history")
        history = self.windows_named("聊天记录")[0]
        self.session.xdotool("windowactivate", "--sync", history)
        time.sleep(0.3)
        self.session.xdotool("type", "--delay", "30", "301")
        self.session.xdotool("key", "Return")
        time.sleep(1)
        x, y, width, height = self.place(history)
        ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.session.display).save(
            f"{desktop.SHOTS}/history-window.png")

    def test_2_closed_program_leaves_its_lines_to_lanchat_peer_history(self):
        main = self.windows_named("局域网聊天室")[0]
        self.peer.send("就在关闭之前")
        x, y, width, _ = self.place(main)
        # The skin's close button, the rightmost of the caption's buttons.
        self.session.xdotool("windowactivate", "--sync", main)
        self.session.xdotool("mousemove", str(x + width - 3 - 10), str(y + 4 + 10), "click", "1")
        self.assertEqual(self.alice.process.wait(timeout=10), 0)

        kept = self.kept()
        from_peer = [k for k in kept if k["sender"] == multihost.address(2)]
        self.assertEqual([k["text"] for k in from_peer], SAID + ["就在关闭之前"])
        self.assertEqual({(k["nickname"], k["target"], k["private"], k["pane"]) for k in from_peer},
                         {("H2", "255.255.255.255", False, "public")})
        self.assertTrue(any(k["sender"] == "" for k in kept), "the program's own notices are kept too")
        self.assertEqual(os.stat(os.path.join(self.data, "lanchat", "history.sqlite3")).st_mode & 0o777, 0o600)
        self.assertEqual([k["text"] for k in self.kept("--search", "三楼")], [SAID[0]])


if __name__ == "__main__":
    sys.exit(run_unittests("ip", root_for="network namespaces"))
