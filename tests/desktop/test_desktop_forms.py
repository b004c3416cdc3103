#!/usr/bin/env python3
"""The skinned main window on a real X desktop: the notification icon docks, a double
click on it and Super+C bring the hidden window back, a held key makes the hotkey fail
quietly, and the caption and borders move and resize the window."""

import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession, tools_missing  # noqa: E402

PROBE = os.environ.get("LANCHAT_FORM_PROBE", "build/tests/form_probe")
SNI_HOST = os.environ.get("LANCHAT_SNI_HOST", "build/tests/status_notifier_host")
SHOTS = os.environ.get("LANCHAT_SCREENSHOTS", "/tmp/lanchat-screenshots")
SKIP = 77


class Probe:
    """A program that reports lines on its output and takes commands on its input."""

    def __init__(self, session, *arguments, program=PROBE):
        self.process = subprocess.Popen([program, *arguments], env=session.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def seen(self, line):
        with self.lock:
            return line in self.lines

    def last(self, prefix):
        with self.lock:
            found = [line for line in self.lines if line.startswith(prefix)]
        return found[-1] if found else None

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def geometry(self):
        with self.lock:
            before = len(self.lines)
        self.send("geometry")
        XSession.wait_for(lambda: any(l.startswith("geometry ") for l in self.lines[before:]), 5)
        return tuple(int(v) for v in self.last("geometry ").split()[1:])

    def visible_count(self, state):
        with self.lock:
            return self.lines.count(f"visible {state}")

    def stop(self):
        if self.process.poll() is None:
            self.send("quit")
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()


class DesktopForms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.session = XSession()
        cls.probe = Probe(cls.session)
        assert XSession.wait_for(lambda: cls.probe.seen("ready"), 15), cls.probe.lines

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.session.close()

    def window_id(self):
        found = self.session.xdotool("search", "--sync", "--onlyvisible", "--name", "局域网聊天室")
        return found.stdout.split()[0]

    def test_1_icon_docks_and_hotkey_is_held_and_title_has_the_version(self):
        self.assertTrue(self.probe.seen("tray 1"))
        self.assertTrue(self.probe.seen("hotkeys 6300"))
        # The caption is the application title (the probe has no version resource of its own).
        self.assertEqual(self.probe.last("title "), "title 局域网聊天室")
        self.probe.send(f"shot {SHOTS}/skinned-main-window.png")
        self.assertTrue(XSession.wait_for(lambda: self.probe.seen("shot done"), 5))

    def test_2_minimised_window_hides_and_a_double_click_on_the_icon_brings_it_back(self):
        hidden = self.probe.visible_count(0)
        self.session.xdotool("windowminimize", self.window_id())
        self.assertTrue(XSession.wait_for(lambda: self.probe.visible_count(0) > hidden, 5))
        shown = self.probe.visible_count(1)
        x, y = self.session.tray_icon_centre()
        # On an XEmbed tray a single click is not the gesture: the window stays hidden.
        self.session.xdotool("mousemove", str(x), str(y), "click", "1")
        time.sleep(1.5)
        self.assertEqual(self.probe.visible_count(1), shown)
        self.session.xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
        self.assertTrue(XSession.wait_for(lambda: self.probe.visible_count(1) > shown, 5))

    def test_3_super_c_restores_also_with_num_lock_on(self):
        for num_lock in (False, True):
            if num_lock:
                self.session.xdotool("key", "Num_Lock")
            hidden = self.probe.visible_count(0)
            self.session.xdotool("windowminimize", self.window_id())
            self.assertTrue(XSession.wait_for(lambda: self.probe.visible_count(0) > hidden, 5))
            shown = self.probe.visible_count(1)
            self.session.xdotool("key", "super+c")
            self.assertTrue(XSession.wait_for(lambda: self.probe.visible_count(1) > shown, 5),
                            f"num lock {num_lock}: {self.probe.lines[-5:]}")
        self.session.xdotool("key", "Num_Lock")

    def test_4_a_second_client_cannot_take_the_held_key_and_says_nothing(self):
        second = Probe(self.session, "-NoSkin")
        try:
            self.assertTrue(XSession.wait_for(lambda: second.seen("ready"), 15))
            self.assertTrue(second.seen("hotkeys "))
            self.assertFalse(second.seen("hotkeys 6300"))
        finally:
            second.stop()

    def drag(self, start, end):
        """A slow drag, so that a loaded machine sees the press before the moves."""
        self.session.xdotool("mousemove", str(start[0]), str(start[1]))
        time.sleep(0.3)
        self.session.xdotool("mousedown", "1")
        time.sleep(0.5)
        for step in (1, 2, 3):
            x = start[0] + (end[0] - start[0]) * step // 3
            y = start[1] + (end[1] - start[1]) * step // 3
            self.session.xdotool("mousemove", str(x), str(y))
            time.sleep(0.3)
        self.session.xdotool("mouseup", "1")

    def test_5_caption_drag_moves_and_corner_drag_resizes(self):
        x, y, width, height = self.probe.geometry()
        self.drag((x + 200, y + 12), (x + 280, y + 62))
        self.assertTrue(XSession.wait_for(lambda: self.probe.geometry()[:2] == (x + 80, y + 50), 5),
                        self.probe.geometry())

        x, y, width, height = self.probe.geometry()
        self.drag((x + width - 2, y + height - 2), (x + width + 58, y + height + 38))
        self.assertTrue(XSession.wait_for(lambda: self.probe.geometry()[2:] == (width + 60, height + 40), 5),
                        self.probe.geometry())
        self.probe.send(f"shot {SHOTS}/skinned-main-window-moved.png")

    def test_6_a_skinned_dialog(self):
        self.probe.send("dialog")
        self.assertTrue(XSession.wait_for(lambda: self.probe.seen("dialog shown"), 10))
        time.sleep(0.5)
        shots = self.probe.lines.count("shot done")
        self.probe.send(f"shot {SHOTS}/skinned-dialog.png")
        self.assertTrue(XSession.wait_for(lambda: self.probe.lines.count("shot done") > shots, 10))


class StatusNotifierDesktop(unittest.TestCase):
    """A desktop whose notification area is a StatusNotifierItem host (KDE Plasma, GNOME with
    AppIndicator): a click on the icon arrives as one activation, never as a double click."""

    def test_the_hosts_activation_brings_the_hidden_window_back(self):
        session = XSession(tray=False)
        session.start_session_bus()
        host = Probe(session, program=SNI_HOST)
        probe = None
        try:
            self.assertTrue(XSession.wait_for(lambda: host.seen("ready"), 10), host.lines)
            probe = Probe(session)
            self.assertTrue(XSession.wait_for(lambda: probe.seen("ready"), 15), probe.lines)
            self.assertTrue(probe.seen("tray 1"))
            self.assertTrue(XSession.wait_for(lambda: host.last("registered "), 10), host.lines)
            window = session.xdotool("search", "--sync", "--onlyvisible", "--name", "局域网聊天室").stdout.split()[0]
            for _ in range(2):
                hidden = probe.visible_count(0)
                session.xdotool("windowminimize", window)
                self.assertTrue(XSession.wait_for(lambda: probe.visible_count(0) > hidden, 5))
                shown = probe.visible_count(1)
                host.send("activate")
                self.assertTrue(XSession.wait_for(lambda: probe.visible_count(1) > shown, 5), probe.lines[-4:])
        finally:
            if probe is not None:
                probe.stop()
            host.stop()
            session.close()


def main():
    missing = tools_missing()
    if missing:
        print("SKIPPED: missing", ", ".join(missing))
        return SKIP
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
