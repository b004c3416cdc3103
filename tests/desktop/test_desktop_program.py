#!/usr/bin/env python3
"""The real program on a real desktop: two lanchat programs on two hosts (network
namespaces, each with its own folder, settings and runtime folder) and lanchat-peer on a
third, all on one Xvfb desktop with openbox and trayer, driven by xdotool."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "multihost"))
from xsession import XSession, tools_missing  # noqa: E402
import test_multihost as multihost  # noqa: E402

LANCHAT = os.environ.get("LANCHAT_PROGRAM", "build/app/lanchat")
SHOTS = os.environ.get("LANCHAT_SCREENSHOTS", "/tmp/lanchat-screenshots")
SKIP = 77
multihost.TAG = f"ld{os.getpid() % 100000}"


class Program:
    """A copy of lanchat in a folder of its own, as installed on its own machine."""

    def __init__(self, session, host, nickname, work):
        self.session = session
        self.host = host
        self.folder = os.path.join(work, f"host{host}-{nickname}")
        self.runtime = os.path.join(self.folder, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        shutil.copy(LANCHAT, os.path.join(self.folder, "lanchat"))
        self.settings = os.path.join(self.folder, "lanchat.ini")
        with open(self.settings, "wb") as f:
            f.write(f"[Config]\r\nIconIndex=7\r\nNickname={nickname}\r\nComment=hi\r\n".encode())
        self.process = None

    def start(self, *arguments):
        env = dict(self.session.env, XDG_RUNTIME_DIR=self.runtime)
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", multihost.namespace(self.host), "env", f"DISPLAY={env['DISPLAY']}",
             f"XDG_RUNTIME_DIR={self.runtime}", "LANG=C.UTF-8",
             # Exit codes are checked here; leaks of the desktop libraries at exit are not.
             "ASAN_OPTIONS=detect_leaks=0", os.path.join(self.folder, "lanchat"), *arguments],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.process


def windows(session, name):
    found = session.xdotool("search", "--onlyvisible", "--name", name)
    return found.stdout.split()


def press(session, window, key):
    session.xdotool("windowactivate", "--sync", window)
    time.sleep(0.2)
    session.xdotool("key", "--clearmodifiers", key)


class RealProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.work = tempfile.mkdtemp(prefix="lanchat-desktop-")
        cls.network = multihost.Network([1, 2, 3])
        cls.session = XSession()
        cls.peer = multihost.Peer(3)
        cls.alice = Program(cls.session, 1, "Alice", cls.work)
        cls.bob = Program(cls.session, 2, "Bob", cls.work)
        for program in (cls.alice, cls.bob):
            program.start()
            assert XSession.wait_for(lambda: windows(cls.session, "用户登录"), 20), "no login window"
            press(cls.session, windows(cls.session, "用户登录")[0], "Return")
            assert XSession.wait_for(lambda: not windows(cls.session, "用户登录"), 10), "login did not close"
        cls.logged_in = time.monotonic()

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        for program in (cls.alice, cls.bob):
            if program.process and program.process.poll() is None:
                program.process.kill()
        cls.session.close()
        cls.network.remove()
        shutil.rmtree(cls.work, ignore_errors=True)

    def joined(self, nickname):
        return f"{nickname}{multihost.JOINED}" in self.peer.bodies("public")

    def test_1_presence_goes_out_at_the_first_tick(self):
        self.assertTrue(XSession.wait_for(lambda: self.joined("Alice") and self.joined("Bob"), 20))
        self.assertGreater(time.monotonic() - self.logged_in, 5, "nothing is sent before the first tick")

    def test_2_typed_public_line_and_peer_line_on_screen(self):
        self.assertTrue(XSession.wait_for(lambda: self.joined("Alice"), 20))
        main = self.alice_window()[0]
        self.session.xdotool("windowactivate", "--sync", main)
        time.sleep(0.3)
        self.session.xdotool("type", "--delay", "20", "hello from alice")
        self.session.xdotool("key", "Return")
        self.assertTrue(XSession.wait_for(lambda: "hello from alice" in self.peer.bodies("public"), 5))
        line = [l for l in self.peer.lines() if l[4] == "hello from alice"][0]
        self.assertIn(f"Alice[{multihost.address(1)}] 对 所有人 说:", line[3])
        self.assertTrue(1 <= line[2] <= 96)
        self.peer.send("hello from the peer")
        time.sleep(1.5)
        shot = subprocess.run(["xwd", "-root", "-silent", "-out", f"{SHOTS}/program-after-exchange.xwd"],
                              env=self.session.env)
        self.assertEqual(shot.returncode, 0)

    def alice_window(self):
        found = self.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.alice.process.pid),
                                     "--name", "局域网聊天室").stdout.split()
        geometry = dict(line.split("=") for line in
                        self.session.xdotool("getwindowgeometry", "--shell", found[0]).stdout.split())
        return found[0], int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"])

    def click(self, x, y):
        self.session.xdotool("mousemove", str(x), str(y), "click", "1")
        time.sleep(0.4)

    def test_2b_private_line_and_emote_from_the_picker(self):
        self.assertTrue(XSession.wait_for(lambda: self.joined("Alice"), 20))
        # Bob's window lies over Alice's; it goes to the notification area for this.
        for bob in self.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.bob.process.pid),
                                        "--name", "局域网聊天室").stdout.split():
            self.session.xdotool("windowminimize", bob)
        time.sleep(0.5)
        window, x, y, width, height = self.alice_window()
        self.session.xdotool("windowactivate", "--sync", window)
        # The skinned frame puts the client area at (10, 36); the list's rows are 36 high and
        # the peer, the first to announce itself, is row 1. The send bar sits above the status line.
        self.click(x + 80, y + 36 + 36 + 18)
        bar_left, bar_width, bar_y = x + 173, width - 183, y + height - 33 - 18
        private_box = (bar_left + bar_width - 123 + 6, bar_y)
        self.click(*private_box)
        self.click(bar_left + 110, bar_y)
        self.session.xdotool("type", "--delay", "20", "psst")
        self.session.xdotool("key", "Return")
        self.assertTrue(XSession.wait_for(lambda: "psst" in self.peer.bodies("for-me"), 5))
        line = [l for l in self.peer.lines() if l[4] == "psst"]
        self.assertEqual(len(line), 1, "a private line shows in the target's for-me pane only")
        self.assertIn(f"Alice[{multihost.address(1)}] 对 我 悄悄说:", line[0][3])

        self.click(*private_box)
        self.click(bar_left + bar_width - 12, bar_y)
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, "发送动作表情"), 10))
        press(self.session, windows(self.session, "发送动作表情")[0], "Return")
        # The key travels unexpanded: the peer expands it with its own catalogue and names.
        self.assertTrue(XSession.wait_for(
            lambda: any(b.startswith("[Alice]瞪着[H3]") for b in self.peer.bodies("for-me")), 5),
            self.peer.bodies()[-3:])

    def test_3_second_start_on_the_same_desktop_exits_quietly(self):
        second = self.alice.start()
        self.assertEqual(second.wait(timeout=20), 0)

    def test_4_cancelled_login_leaves_the_settings_alone(self):
        carol = Program(self.session, 1, "Carol", self.work)
        before = open(carol.settings, "rb").read()
        process = carol.start()
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, "用户登录"), 20))
        press(self.session, windows(self.session, "用户登录")[0], "Escape")
        self.assertEqual(process.wait(timeout=20), 0)
        self.assertEqual(open(carol.settings, "rb").read(), before)


def main():
    missing = tools_missing()
    if missing:
        print("SKIPPED: missing", ", ".join(missing))
        return SKIP
    if os.geteuid() != 0:
        print("SKIPPED: network namespaces need root")
        return SKIP
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
