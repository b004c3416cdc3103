#!/usr/bin/env python3
"""Sealed private lines between two real programs on two hosts of a throwaway desktop, as a
person checks them: each peer dialog shows the same safety number (copied from the dialog
with the keyboard), a private line shows that it was delivered, a checked key is marked in the
list, and when one side starts again with a new key the other warns of it and can accept it."""

import json
import os
import re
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

multihost.TAG = f"ls{os.getpid() % 100000}"
ALICE, BOB = 1, 2
# The colours of the state "已送达" and of the list's marks: checked, changed.
DELIVERED = (0, 128, 0)
CHANGED = (255, 0, 0)
# Where the peer dialog's controls are in its client area.
NUMBER_BOX = (16 + 60, 192 + 20)
CHECK_BUTTON = (16 + 68, 276 + 12)
ACCEPT_BUTTON = (161 + 68, 276 + 12)
LIST_WIDTH = 160
SELECTED_ROW = (166, 202, 240)
NUMBER = re.compile(r"(\d{5} ){11}\d{5}")


def is_ink_of(pixel, colour):
    """Whether the pixel is text of the colour over white, at least half covered."""
    widest = min(range(3), key=lambda c: colour[c])
    cover = (255 - pixel[widest]) / (255 - colour[widest])
    return cover >= 0.5 and all(abs(255 - cover * (255 - colour[c]) - pixel[c]) <= 4 for c in range(3))


def ink_count(image, box, colour):
    left, top, right, bottom = box
    return sum(1 for x in range(left, right) for y in range(top, bottom)
               if is_ink_of(image.getpixel((x, y))[:3], colour))


class SealedLines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(desktop.SHOTS, exist_ok=True)
        cls.work = tempfile.mkdtemp(prefix="lanchat-sealed-")
        cls.network = multihost.Network([ALICE, BOB])
        cls.session = XSession(tray=False)
        cls.alice = desktop.Program(cls.session, ALICE, "Alice", cls.work)
        cls.bob = desktop.Program(cls.session, BOB, "Bob", cls.work)
        for program in (cls.alice, cls.bob):
            cls.start(program)
        cls.numbers = {}

    @classmethod
    def start(cls, program):
        # The plain look: the pane's and the list's white shows the marks' colours as they are.
        program.process = program.start("-NoSkin")
        assert XSession.wait_for(lambda: desktop.windows(cls.session, "用户登录"), 20), "no login window"
        desktop.press(cls.session, desktop.windows(cls.session, "用户登录")[0], "Return")
        assert XSession.wait_for(lambda: cls.windows_of(program, "局域网聊天室"), 10), "no main window"

    @classmethod
    def tearDownClass(cls):
        desktop.close_desktop(cls.session, cls.network, cls.work)

    @classmethod
    def windows_of(cls, program, name):
        return cls.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(program.process.pid),
                                   "--name", name).stdout.split()

    def place(self, window):
        return desktop.place(self.session, window)

    def grab(self, window, name=None):
        self.session.xdotool("windowactivate", "--sync", window)
        time.sleep(0.5)
        x, y, width, height = self.place(window)
        image = ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.session.display)
        if name:
            image.save(f"{desktop.SHOTS}/sealed-{name}.png")
        return image.convert("RGB")

    def click(self, x, y, repeat=1):
        self.session.xdotool("mousemove", str(x), str(y), "click", "--repeat", str(repeat), "--delay", "80", "1")
        time.sleep(0.3)

    def main_window(self, program):
        return self.windows_of(program, "局域网聊天室")[0]

    def select(self, program, nickname):
        """Picks the participant in the list by typing its name, after a click on the list's empty
        lower part; the main window's place."""
        main = self.main_window(program)
        self.session.xdotool("windowactivate", "--sync", main)
        x, y, width, height = self.place(main)
        self.click(x + 80, y + height - 150)
        self.session.xdotool("type", "--delay", "50", nickname)
        time.sleep(0.3)
        return x, y, width, height

    def open_dialog(self, program, nickname):
        x, y, _, _ = self.select(program, nickname)
        # A double click on the participant's row, the selected one, opens its dialog.
        image = self.grab(self.main_window(program))
        rows = [row for row in range(image.height - 60) if image.getpixel((150, row)) == SELECTED_ROW]
        self.assertTrue(rows, f"{nickname} is selected")
        self.click(x + 80, y + (rows[0] + rows[-1]) // 2, repeat=2)
        if not XSession.wait_for(lambda: self.windows_of(program, "用户信息"), 5):
            self.grab(self.main_window(program), "no-dialog")
            self.fail("no peer dialog")
        dialog = self.windows_of(program, "用户信息")[0]
        self.session.xdotool("windowactivate", "--sync", dialog)
        return dialog, self.place(dialog)

    def close_dialog(self, program, dialog):
        desktop.press(self.session, dialog, "Escape")
        self.assertTrue(XSession.wait_for(lambda: not self.windows_of(program, "用户信息"), 5))

    def copied_number(self, program, nickname):
        """The safety number the program's dialog shows for the participant, copied from it with
        Ctrl+A, Ctrl+C; empty while there is none."""
        # A clipboard that serves one empty paste, so that nothing copied earlier is read again.
        subprocess.run(["xclip", "-selection", "clipboard", "-loops", "1"], input="", text=True,
                       env=self.session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dialog, (x, y, _, _) = self.open_dialog(program, nickname)
        self.click(x + NUMBER_BOX[0], y + NUMBER_BOX[1])
        self.session.xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+c")
        time.sleep(0.3)
        copied = " ".join(self.session.run("xclip", "-o", "-selection", "clipboard").stdout.split())
        self.close_dialog(program, dialog)
        # Without a number the click finds no box, and what has the focus is copied instead.
        return copied if NUMBER.fullmatch(copied) else ""

    def wait_for_number(self, program, nickname, timeout):
        deadline = time.monotonic() + timeout
        while True:
            number = self.copied_number(program, nickname)
            if number or time.monotonic() > deadline:
                return number
            time.sleep(2)

    def kept(self, program):
        """What the program's history holds, as `lanchat-peer history --json` prints it."""
        done = subprocess.run([multihost.PEER, "history", "--json"], capture_output=True, text=True, timeout=20,
                              env=dict(os.environ, XDG_DATA_HOME=os.path.join(program.folder, "data"),
                                       LANG="C.UTF-8"))
        self.assertEqual(done.returncode, 0, done.stderr)
        return [json.loads(line) for line in done.stdout.splitlines()]

    def list_ink(self, program, colour, name):
        image = self.grab(self.main_window(program), name)
        return ink_count(image, (0, 0, LIST_WIDTH, image.height - 60), colour)

    def lists(self, program, nickname):
        return any(k["text"] == nickname + multihost.JOINED for k in self.kept(program))

    def test_1_both_sides_show_the_same_safety_number(self):
        # Each lists the other from its first announcement, 10 s after its login.
        self.assertTrue(XSession.wait_for(lambda: self.lists(self.alice, "Bob") and self.lists(self.bob, "Alice"), 20))
        # The programs greet each other once each has heard the other twice, 10 s later; the
        # handshake that proves the keys follows at once.
        alice_sees = self.wait_for_number(self.alice, "Bob", 60)
        bob_sees = self.wait_for_number(self.bob, "Alice", 10)
        self.assertTrue(alice_sees, "Alice's dialog shows Bob's key")
        self.assertEqual(alice_sees, bob_sees)
        self.numbers["before"] = alice_sees
        dialog, _ = self.open_dialog(self.alice, "Bob")
        self.grab(dialog, "dialog-unchecked")
        self.close_dialog(self.alice, dialog)

    def test_2_a_private_line_shows_that_it_was_delivered(self):
        x, y, width, height = self.select(self.alice, "Bob")
        main = self.main_window(self.alice)
        panes = lambda image: (LIST_WIDTH + 10, 0, image.width, image.height - 60)  # noqa: E731
        before = self.grab(main)
        self.assertEqual(ink_count(before, panes(before), DELIVERED), 0)
        # The private box and the entry line of the send bar, above the status line.
        self.click(x + width - 117, y + height - 40)
        self.click(x + 400, y + height - 40)
        self.session.xdotool("type", "--delay", "20", "sealed hello")
        self.session.xdotool("key", "Return")
        self.assertTrue(XSession.wait_for(
            lambda: any(k["text"] == "sealed hello" and k["pane"] == "for-me" for k in self.kept(self.bob)), 10),
            "Bob shows the line")

        def delivered():
            image = self.grab(main)
            return ink_count(image, panes(image), DELIVERED) > 5
        self.assertTrue(XSession.wait_for(delivered, 10), "the line's state shows it delivered")
        self.grab(main, "alice-delivered")
        self.grab(self.main_window(self.bob), "bob-received")

    def test_3_a_checked_key_is_marked_in_the_list(self):
        self.assertEqual(self.list_ink(self.alice, DELIVERED, None), 0)
        dialog, (x, y, _, _) = self.open_dialog(self.alice, "Bob")
        self.click(x + CHECK_BUTTON[0], y + CHECK_BUTTON[1])
        self.grab(dialog, "dialog-checked")
        self.close_dialog(self.alice, dialog)
        self.assertGreater(self.list_ink(self.alice, DELIVERED, "alice-checked"), 3)

    def test_4_a_new_key_is_warned_of_and_accepted(self):
        # Bob starts again with a new identity key: the old one is gone with his key file.
        self.bob.process.kill()
        self.bob.process.wait()
        os.remove(os.path.join(self.bob.folder, "data", "lanchat", "identity.key"))
        self.start(self.bob)
        warned = lambda: [k["text"] for k in self.kept(self.alice)  # noqa: E731
                          if k["pane"] == "for-me" and k["sender"] == "" and "密钥变了" in k["text"]]
        self.assertTrue(XSession.wait_for(warned, 60), "Alice is warned of Bob's new key")
        self.assertIn("与您核对过的不同", warned()[0], "the old key had been checked")
        self.assertGreater(self.list_ink(self.alice, CHANGED, "alice-key-changed"), 3)

        new_number = self.copied_number(self.alice, "Bob")
        self.assertTrue(new_number, "Alice's dialog shows Bob's new key")
        self.assertNotEqual(new_number, self.numbers["before"])
        self.assertEqual(self.wait_for_number(self.bob, "Alice", 10), new_number)

        dialog, (x, y, _, _) = self.open_dialog(self.alice, "Bob")
        self.grab(dialog, "dialog-key-changed")
        self.click(x + ACCEPT_BUTTON[0], y + ACCEPT_BUTTON[1])
        self.grab(dialog, "dialog-key-accepted")
        self.close_dialog(self.alice, dialog)
        self.assertEqual(self.list_ink(self.alice, CHANGED, "alice-key-accepted"), 0)


if __name__ == "__main__":
    sys.exit(run_unittests("ip", "xclip", root_for="network namespaces"))
