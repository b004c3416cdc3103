#!/usr/bin/env python3
"""The real program on a real desktop: two lanchat programs on two hosts (network
namespaces, each with its own folder, settings and runtime folder), lanchat-peer on a
third and a plain listener on a fourth, all on one Xvfb desktop with openbox and trayer,
driven by xdotool."""

import os
import random
import shutil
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
from xsession import XSession, tools_missing  # noqa: E402
import test_multihost as multihost  # noqa: E402

LANCHAT = os.environ.get("LANCHAT_PROGRAM", "build/app/lanchat")
SHOTS = os.environ.get("LANCHAT_SCREENSHOTS", "/tmp/lanchat-screenshots")
SKIP = 77
multihost.TAG = f"ld{os.getpid() % 100000}"

STARTED = []  # every program started, so that none outlives the test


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
        self.logged_in = None  # when its login dialog closed

    def start(self, *arguments):
        env = dict(self.session.env, XDG_RUNTIME_DIR=self.runtime)
        process = subprocess.Popen(
            ["ip", "netns", "exec", multihost.namespace(self.host), "env", f"DISPLAY={env['DISPLAY']}",
             f"XDG_RUNTIME_DIR={self.runtime}", f"XDG_DATA_HOME={env.get('XDG_DATA_HOME', self.folder + '/data')}", "LANG=C.UTF-8",
             # Exit codes are checked here; leaks of the desktop libraries at exit are not.
             "ASAN_OPTIONS=detect_leaks=0", os.path.join(self.folder, "lanchat"), *arguments],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        STARTED.append(process)
        return process

    def settings_bytes(self):
        with open(self.settings, "rb") as f:
            return f.read()


class Listener:
    """Every datagram that reaches UDP 6299 on a host, with its source and arrival time."""

    SCRIPT = ("import socket,sys,time\n"
              "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
              "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
              "s.bind(('',6299))\n"
              "while True:\n"
              " data,source=s.recvfrom(4096)\n"
              " print(time.monotonic(),source[0],flush=True)\n")

    def __init__(self, host):
        self.process = subprocess.Popen(["ip", "netns", "exec", multihost.namespace(host), sys.executable,
                                         "-c", self.SCRIPT], stdout=subprocess.PIPE, text=True)
        self.arrivals = []  # (time, source address)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            moment, source = line.split()
            self.arrivals.append((float(moment), source))

    def times_from(self, source):
        return [moment for moment, address in list(self.arrivals) if address == source]

    def stop(self):
        self.process.kill()
        self.process.wait()


def close_desktop(session, network, work):
    """Kills every program still running, then closes the desktop, removes the hosts and the
    work folder."""
    for process in STARTED:
        if process.poll() is None:
            process.kill()
    session.close()
    network.remove()
    shutil.rmtree(work, ignore_errors=True)


def windows(session, name):
    found = session.xdotool("search", "--onlyvisible", "--name", name)
    return found.stdout.split()


def window_properties(session, window):
    """What the window manager is told of a window: its type, owner and icon sizes."""
    # As numbers: xprop draws icons as pictures otherwise.
    found = session.run("xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_WINDOW_TYPE",
                        "WM_TRANSIENT_FOR", "_NET_WM_ICON").stdout
    properties = {}
    for line in found.splitlines():
        name, _, value = line.partition(" = ") if " = " in line else line.partition(":")
        properties[name.strip()] = value.strip()
    icon = properties.get("_NET_WM_ICON", "")
    # The icon is a list of width, height, then width * height pixels, for every size.
    numbers = [int(v) for v in icon.replace(",", " ").split() if v.isdigit()]
    sizes = []
    while len(numbers) >= 2:
        width, height = numbers[0], numbers[1]
        sizes.append((width, height))
        numbers = numbers[2 + width * height:]
    properties["icon sizes"] = sizes
    return properties


def place(session, window):
    """x, y, width and height; xwininfo, unlike xdotool, places framed windows correctly."""
    info = dict(line.strip().split(": ", 1) for line in
                session.run("xwininfo", "-id", window).stdout.splitlines() if ": " in line)
    return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
            int(info["Width"]), int(info["Height"]))


def map_state(session, window):
    for line in session.run("xwininfo", "-id", window).stdout.splitlines():
        if "Map State:" in line:
            return line.split(":", 1)[1].strip()
    return None


def work_area(session):
    found = session.run("xprop", "-root", "-notype", "_NET_WORKAREA").stdout
    x, y, width, height = (int(v) for v in found.split("=", 1)[1].replace(",", " ").split()[:4])
    return x, y, width, height


def press(session, window, key):
    session.xdotool("windowactivate", "--sync", window)
    time.sleep(0.2)
    session.xdotool("key", "--clearmodifiers", key)


class RealProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.work = tempfile.mkdtemp(prefix="lanchat-desktop-")
        cls.network = multihost.Network([1, 2, 3, 4, 5])
        cls.session = XSession()
        cls.peer = multihost.Peer(3)
        cls.listener = Listener(4)
        cls.alice = Program(cls.session, 1, "Alice", cls.work)
        cls.bob = Program(cls.session, 2, "Bob", cls.work)
        # Alice wears the skin, Bob has the window manager's frames.
        cls.login_properties = {}
        for program, arguments in ((cls.alice, ()), (cls.bob, ("-NoSkin",))):
            program.process = program.start(*arguments)
            assert XSession.wait_for(lambda: windows(cls.session, "用户登录"), 20), "no login window"
            login = windows(cls.session, "用户登录")[0]
            cls.login_properties[program.host] = window_properties(cls.session, login)
            press(cls.session, login, "Return")
            assert XSession.wait_for(lambda: not windows(cls.session, "用户登录"), 10), "login did not close"
            program.logged_in = time.monotonic()

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        cls.listener.stop()
        close_desktop(cls.session, cls.network, cls.work)

    def joined(self, nickname):
        return f"{nickname}{multihost.JOINED}" in self.peer.bodies("public")

    def test_1_presence_goes_out_at_the_first_tick(self):
        # The listener, which the programs never list, hears only what they broadcast; the peer
        # may know them sooner, from the hello each sends it once it has heard the peer twice.
        hosts = (multihost.address(self.alice.host), multihost.address(self.bob.host))
        self.assertTrue(XSession.wait_for(lambda: all(self.listener.times_from(host) for host in hosts), 20))
        for program in (self.alice, self.bob):
            # Nothing goes out before the first tick, 10 s after the chat window opened.
            first = min(self.listener.times_from(multihost.address(program.host))) - program.logged_in
            self.assertTrue(9 < first < 12, f"first announcement {first:.2f} s after login")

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
        self.shoot(self.program_windows(self.bob)[0], "bob-after-exchange")

    def program_windows(self, program):
        """The program's visible windows with their places: (id, x, y, width, height)."""
        found = []
        for window in self.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(program.process.pid),
                                           "--name", "局域网聊天室").stdout.split():
            found.append((window, *self.place(window)))
        return found

    def place(self, window):
        return place(self.session, window)

    def alice_window(self):
        return self.program_windows(self.alice)[0]

    def shoot(self, window, name):
        self.session.xdotool("windowactivate", "--sync", window[0])
        time.sleep(0.5)
        _, x, y, width, height = window
        ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.session.display).save(
            f"{SHOTS}/program-{name}.png")

    def click_close_button(self, window):
        # The close button is the rightmost of the caption's 19 x 20 buttons, 3 px from the edge.
        self.session.xdotool("windowactivate", "--sync", window[0])
        _, x, y, width, _ = window
        self.click(x + width - 3 - 10, y + 4 + 10)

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
        # The list's order depends on who announced first: the peer is picked by typing its
        # name into the list, after a click on its empty lower part.
        self.click(x + 80, y + height - 150)
        self.session.xdotool("type", "--delay", "50", "H3")
        time.sleep(0.3)
        # The send bar sits above the status line.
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
        # A private line from a fourth host shows in Alice's lower pane only (see the screenshot).
        multihost.send_raw(4, multihost.address(1), multihost.chat_packet(
            "H4".encode(), 2, multihost.address(1).encode(), "只给你看".encode("gbk"), face=27))
        time.sleep(0.5)
        self.shoot(self.alice_window(), "alice-after-exchange")

    def test_3_second_start_on_the_same_desktop_brings_the_hidden_window_back_and_exits(self):
        main = self.alice_window()
        self.session.xdotool("windowactivate", "--sync", main[0])
        self.click(*self.caption_button(main, 3))
        self.assertTrue(XSession.wait_for(lambda: map_state(self.session, main[0]) == "IsUnMapped", 5),
                        "the minimise button hid the window in the notification area")
        started = time.monotonic()
        second = self.alice.start()
        self.assertEqual(second.wait(timeout=20), 0)
        print(f"the second start ended after {time.monotonic() - started:.2f} s", file=sys.stderr)
        self.assertTrue(XSession.wait_for(lambda: map_state(self.session, main[0]) == "IsViewable", 5),
                        "the second start brought the first one's window back")
        active = self.session.xdotool("getactivewindow").stdout.strip()
        self.assertEqual(active, main[0], "and raised it")

    def test_4_cancelled_login_leaves_the_settings_alone(self):
        carol = Program(self.session, 1, "Carol", self.work)
        before = carol.settings_bytes()
        process = carol.start()
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, "用户登录"), 20))
        press(self.session, windows(self.session, "用户登录")[0], "Escape")
        self.assertEqual(process.wait(timeout=20), 0)
        self.assertEqual(carol.settings_bytes(), before)

    def test_4b_garbage_files_start_with_the_defaults_and_no_message(self):
        erin = Program(self.session, 2, "Erin", self.work)
        garbage = random.Random(7).randbytes(1 << 20)
        for name in ("lanchat.ini", "lanchat.txt"):
            with open(os.path.join(erin.folder, name), "wb") as f:
                f.write(garbage)
        erin.process = erin.start()
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, "用户登录"), 20))
        time.sleep(1)
        self.assertEqual(self.program_windows(erin), [], "no message box: nothing is said")
        login = windows(self.session, "用户登录")
        self.shoot((login[0], *self.place(login[0])), "garbage-settings-login")
        press(self.session, login[0], "Escape")
        self.assertEqual(erin.process.wait(timeout=20), 0)
        self.assertEqual(erin.settings_bytes(), garbage)

    def test_5_held_address_gives_the_error_box_and_the_window_still_opens(self):
        # Dave is a second user on Alice's host, so her program holds the only address.
        dave = Program(self.session, 1, "Dave", self.work)
        dave.process = dave.start()
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, "用户登录"), 20))
        press(self.session, windows(self.session, "用户登录")[0], "Return")
        # The error comes as a box of its own before the main window is shown.
        self.assertTrue(XSession.wait_for(lambda: self.program_windows(dave), 10), "no error box")
        box = self.program_windows(dave)[0]
        self.assertLess(box[3], 500, "the first window is the error box, not the main window")
        self.shoot(box, "held-address-box")
        press(self.session, box[0], "Return")
        self.assertTrue(XSession.wait_for(
            lambda: any(width >= 500 for *_, width, _ in self.program_windows(dave)), 10), "no main window")
        main = [w for w in self.program_windows(dave) if w[3] >= 500][0]
        self.shoot(main, "held-address-window")
        self.click_close_button(main)
        self.assertEqual(dave.process.wait(timeout=10), 0)

    def test_5b_once_the_held_port_is_free_the_first_line_joins_the_room(self):
        # Host 5's port is held by another program when Fay starts there.
        fay_address = multihost.address(5)
        holder = subprocess.Popen(
            ["ip", "netns", "exec", multihost.namespace(5), sys.executable, "-c",
             "import socket,time\n"
             "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
             f"s.bind(('{fay_address}',6299))\n"
             "print('held',flush=True)\n"
             "time.sleep(600)\n"], stdout=subprocess.PIPE, text=True)
        STARTED.append(holder)
        self.assertEqual(holder.stdout.readline().strip(), "held")
        fay = Program(self.session, 5, "Fay", self.work)
        fay.process = fay.start()
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, "用户登录"), 20))
        press(self.session, windows(self.session, "用户登录")[0], "Return")
        self.assertTrue(XSession.wait_for(lambda: self.error_boxes(fay), 10), "no error box")
        press(self.session, self.error_boxes(fay)[0][0], "Return")
        self.assertTrue(XSession.wait_for(
            lambda: any(width >= 500 for *_, width, _ in self.program_windows(fay)), 10), "no main window")
        main = [w for w in self.program_windows(fay) if w[3] >= 500][0]

        holder.kill()
        holder.wait()
        self.session.xdotool("windowactivate", "--sync", main[0])
        time.sleep(0.3)
        self.session.xdotool("type", "--delay", "20", "fay is here")
        sent = time.monotonic()  # before Return: the announcement follows the line at once
        self.session.xdotool("key", "Return")
        try:
            self.assertTrue(XSession.wait_for(lambda: "fay is here" in self.peer.bodies("public"), 5))
            self.assertTrue(XSession.wait_for(
                lambda: any(moment > sent for moment in self.listener.times_from(fay_address)), 10),
                "Fay announced within 10 s of the line that bound the port")
            # ...and goes on doing so at the presence rhythm.
            first = min(moment for moment in self.listener.times_from(fay_address) if moment > sent)
            self.assertTrue(XSession.wait_for(
                lambda: any(moment > first + 9 for moment in self.listener.times_from(fay_address)), 12))
        finally:
            self.click_close_button(main)
            fay.process.wait(timeout=10)

    def test_1b_main_windows_are_normal_windows_dialogs_are_dialogs_all_with_the_icon(self):
        for program in (self.alice, self.bob):
            login = self.login_properties[program.host]
            self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", login["_NET_WM_WINDOW_TYPE"])
            self.assertIn((32, 32), login["icon sizes"])
            main = window_properties(self.session, self.program_windows(program)[0][0])
            # A frameless window also carries KDE's override type beside the standard one.
            self.assertIn("_NET_WM_WINDOW_TYPE_NORMAL", main["_NET_WM_WINDOW_TYPE"])
            self.assertNotIn("_NET_WM_WINDOW_TYPE_DIALOG", main["_NET_WM_WINDOW_TYPE"])
            self.assertIn("not found", main["WM_TRANSIENT_FOR"])
            self.assertIn((32, 32), main["icon sizes"])
            self.assertIn((16, 16), main["icon sizes"])

    def test_1c_plain_main_window_with_its_frame_lies_inside_the_work_area(self):
        window, x, y, width, height = self.program_windows(self.bob)[0]
        extents = self.session.run("xprop", "-id", window, "-notype", "_NET_FRAME_EXTENTS").stdout
        left, right, top, bottom = (int(v) for v in extents.split("=", 1)[1].replace(",", " ").split())
        self.assertGreater(top, 0, "openbox frames the plain window")
        area_x, area_y, area_width, area_height = work_area(self.session)
        frame = (x - left, y - top, width + left + right, height + top + bottom)
        self.assertEqual(frame, (area_x + 8, area_y + 8, area_width - 16, area_height - 16))

    def caption_button(self, window, index):
        """The centre of caption button index (1 close, 2 maximise, 3 minimise)."""
        _, x, y, width, _ = window
        return x + width - index * 19 - 3 + 9, y + 4 + 10

    def icon_of(self, program):
        """The centre of the program's icon in the notification area, its own small window there."""
        for window in self.session.xdotool("search", "--all", "--onlyvisible", "--pid", str(program.process.pid),
                                           "--name", "").stdout.split():
            _, x, y, width, height = (window, *self.place(window))
            if width <= 32 and height <= 32:
                return x + width // 2, y + height // 2
        return None

    def test_6_skin_minimise_then_one_hotkey_or_one_double_click_brings_the_window_back(self):
        main = self.alice_window()
        icon = self.icon_of(self.alice)
        self.assertIsNotNone(icon, "Alice's icon is docked")
        restores = {
            "Win+C": lambda: self.session.xdotool("key", "super+c"),
            "double click": lambda: self.session.xdotool(
                "mousemove", str(icon[0]), str(icon[1]), "click", "--repeat", "2", "--delay", "80", "1"),
        }
        try:
            for name, restore in restores.items():
                for round_ in range(10):
                    self.session.xdotool("windowactivate", "--sync", main[0])
                    self.click(*self.caption_button(self.alice_window(), 3))
                    self.assertTrue(XSession.wait_for(lambda: map_state(self.session, main[0]) == "IsUnMapped", 5),
                                    f"{name} round {round_}: the minimise button hid the window")
                    time.sleep(0.3)
                    restore()
                    self.assertTrue(XSession.wait_for(lambda: map_state(self.session, main[0]) == "IsViewable", 5),
                                    f"{name} round {round_}: one restore brings the window back")
            self.assertEqual(self.alice_window()[1:], main[1:], "back where it was")
        finally:
            # The window back for the tests after this one, however many presses it takes.
            for _ in range(5):
                if map_state(self.session, main[0]) == "IsViewable":
                    break
                self.session.xdotool("key", "super+c")
                XSession.wait_for(lambda: map_state(self.session, main[0]) == "IsViewable", 2)

    def test_7_a_click_on_the_caption_never_glues_the_window_to_the_pointer(self):
        window, x, y, width, height = self.alice_window()
        self.session.xdotool("windowactivate", "--sync", window)
        self.session.xdotool("mousemove", str(x + 200), str(y + 12), "click", "1")
        time.sleep(0.3)
        self.session.xdotool("mousemove", str(x + 300), str(y + 90))
        time.sleep(0.5)
        self.session.xdotool("mousemove", str(x + 260), str(y + 60))
        time.sleep(0.5)
        self.assertEqual(self.alice_window()[1:3], (x, y), "a click moves nothing")

        # A drag moves it; a double click on the caption puts it back over the work area.
        self.session.xdotool("mousemove", str(x + 200), str(y + 12))
        self.session.xdotool("mousedown", "1")
        time.sleep(0.3)
        for step in (1, 2, 3, 4):
            self.session.xdotool("mousemove", str(x + 200 + 15 * step), str(y + 12 + 10 * step))
            time.sleep(0.2)
        self.session.xdotool("mouseup", "1")
        self.assertTrue(XSession.wait_for(lambda: self.alice_window()[1:3] != (x, y), 5), "the drag moved it")
        time.sleep(0.5)
        moved = self.alice_window()
        self.session.xdotool("mousemove", str(moved[1] + 200), str(moved[2] + 12),
                             "click", "--repeat", "2", "--delay", "60", "1")
        area_x, area_y, area_width, area_height = work_area(self.session)
        self.assertTrue(XSession.wait_for(
            lambda: self.alice_window()[1:] == (area_x + 8, area_y + 8, area_width - 16, area_height - 16), 5),
            self.alice_window())

    def test_8_hints_show_in_the_status_line_and_never_pop_up(self):
        window, x, y, width, height = self.alice_window()
        self.session.xdotool("windowactivate", "--sync", window)
        pid = str(self.alice.process.pid)

        def tooltips():
            found = []
            for candidate in self.session.xdotool("search", "--all", "--onlyvisible", "--pid", pid,
                                                  "--name", "").stdout.split():
                if "TOOLTIP" in window_properties(self.session, candidate).get("_NET_WM_WINDOW_TYPE", ""):
                    found.append(candidate)
            return found

        # Over the entry line (above the status line) and over the public pane: no pop-up.
        for spot in ((x + 300, y + height - 33 - 18), (x + 400, y + 100)):
            self.session.xdotool("mousemove", str(spot[0]), str(spot[1]))
            time.sleep(0.2)
            self.session.xdotool("mousemove", str(spot[0] + 3), str(spot[1]))
            time.sleep(2)
            self.assertEqual(tooltips(), [], f"no tooltip at {spot}")
        self.shoot(self.alice_window(), "status-line-hint")
        # The caption's close button has its tooltip.
        button = self.caption_button(self.alice_window(), 1)
        self.session.xdotool("mousemove", str(button[0] - 2), str(button[1]))
        time.sleep(0.2)
        self.session.xdotool("mousemove", str(button[0]), str(button[1]))
        self.assertTrue(XSession.wait_for(lambda: tooltips(), 5), "the close button's tooltip")
        self.session.xdotool("mousemove", str(x + 400), str(y + 100))

    def test_9_closing_sends_nothing(self):
        alice = multihost.address(1)
        # Closed just after one of Alice's announcements, the next is nine seconds away.
        announced = len(self.listener.times_from(alice))
        self.assertTrue(XSession.wait_for(lambda: len(self.listener.times_from(alice)) > announced, 12))
        heard = len(self.peer.lines())
        closed = time.monotonic()
        self.click_close_button(self.alice_window())
        self.assertEqual(self.alice.process.wait(timeout=10), 0)
        time.sleep(2)
        self.assertEqual([t for t in self.listener.times_from(alice) if t >= closed], [])
        self.assertEqual(len(self.peer.lines()), heard)

    def error_boxes(self, program):
        """The program's message boxes: its visible windows narrower than a main window."""
        return [window for window in self.program_windows(program) if window[3] < 500]

    def test_9b_presence_goes_on_while_the_error_box_waits(self):
        # Last, as Bob's address goes away for two ticks; the box is never dismissed.
        namespace, bob = multihost.namespace(self.bob.host), multihost.address(self.bob.host)
        announced = len(self.listener.times_from(bob))
        self.assertTrue(XSession.wait_for(lambda: len(self.listener.times_from(bob)) > announced, 12))
        last = self.listener.times_from(bob)[-1]
        multihost.run("ip", "-n", namespace, "addr", "del", f"{bob}/24", "dev", "eth0")
        try:
            self.assertTrue(XSession.wait_for(lambda: self.error_boxes(self.bob), 12), "the failed tick's box")
            # The next tick fails too, while the box waits: nothing more on screen.
            time.sleep(max(0.0, last + 21.5 - time.monotonic()))
            self.assertEqual(len(self.error_boxes(self.bob)), 1)
        finally:
            multihost.run("ip", "-n", namespace, "addr", "add", f"{bob}/24", "dev", "eth0")
        returned = time.monotonic()
        self.assertTrue(XSession.wait_for(lambda: max(self.listener.times_from(bob)) > returned, 11),
                        "presence at the first tick after the address is back, the box still open")
        boxes = self.error_boxes(self.bob)
        self.assertEqual(len(boxes), 1, "one box, about 30 s after the address went away")
        self.shoot(boxes[0], "address-gone-box")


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
