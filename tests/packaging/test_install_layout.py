#!/usr/bin/python3
"""`cmake --install` into a staging root gives the layout the Debian package ships, and the
desktop files in it pass the desktop's own validators.

Environment: LANCHAT_BUILD_DIR (the build to install), LANCHAT_SOURCE_DIR, LANCHAT_VERSION,
LANCHAT_PREFIX and LANCHAT_SYSCONFDIR (the configured install prefix and /etc folder).
"""

import configparser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
import xsession  # noqa: E402

SKIP = 77
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
BUILD = os.environ["LANCHAT_BUILD_DIR"]
SOURCE = os.environ["LANCHAT_SOURCE_DIR"]
VERSION = os.environ["LANCHAT_VERSION"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


class InstalledLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="lanchat-install-")
        subprocess.run(["cmake", "--install", BUILD], env=dict(os.environ, DESTDIR=cls.root),
                       check=True, stdout=subprocess.DEVNULL)
        cls.prefix = cls.root + os.environ["LANCHAT_PREFIX"]
        cls.share = os.path.join(cls.prefix, "share")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def desktop_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(self.share, "applications", "lanchat.desktop"), encoding="utf-8")
        return entry["Desktop Entry"]

    def metainfo(self):
        folder = os.path.join(self.share, "metainfo")
        names = os.listdir(folder)
        self.assertEqual(len(names), 1, names)
        return os.path.join(folder, names[0])

    def test_programs_are_installed_executable(self):
        for name in ("lanchat", "lanchat-peer"):
            path = os.path.join(self.prefix, "bin", name)
            self.assertTrue(os.access(path, os.X_OK), path)

    def test_desktop_entry_is_valid_and_names_the_installed_program_and_icon(self):
        path = os.path.join(self.share, "applications", "lanchat.desktop")
        checked = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout), (0, ""))
        entry = self.desktop_entry()
        self.assertTrue(os.path.exists(os.path.join(self.prefix, "bin", entry["Exec"].split()[0])))
        for size in ICON_SIZES:
            icon = os.path.join(self.share, "icons", "hicolor", f"{size}x{size}", "apps", entry["Icon"] + ".png")
            self.assertEqual(png_size(icon), (size, size), icon)

    def test_metainfo_is_valid_launches_the_entry_and_carries_this_version(self):
        path = self.metainfo()
        checked = subprocess.run(["appstreamcli", "validate", "--no-net", path], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        component = ElementTree.parse(path).getroot()
        self.assertEqual(os.path.basename(path), component.findtext("id") + ".metainfo.xml")
        self.assertEqual(component.findtext("launchable"), "lanchat.desktop")
        self.assertEqual(component.find("releases/release").get("version"), VERSION)

    def test_debian_changelog_carries_this_version(self):
        with open(os.path.join(SOURCE, "debian", "changelog"), encoding="utf-8") as f:
            self.assertEqual(re.match(r"lanchat \(([^)]+)\)", f.readline()).group(1), VERSION)

    def test_peer_manual_page_has_every_switch_of_the_usage(self):
        usage = subprocess.run([os.path.join(self.prefix, "bin", "lanchat-peer")],
                               capture_output=True, text=True).stderr
        switches = set(re.findall(r"--[a-z]+", usage))
        self.assertIn("--json", switches)
        with open(os.path.join(self.share, "man", "man1", "lanchat-peer.1"), encoding="utf-8") as f:
            page = f.read().replace("\\-", "-")
        self.assertEqual(sorted(s for s in switches if not re.search(s + r"(?![\w-])", page)), [])

    def test_system_default_prepared_texts_are_the_example(self):
        installed = self.root + os.environ["LANCHAT_SYSCONFDIR"] + "/xdg/lanchat/lanchat.txt"
        with open(installed, "rb") as a, open(os.path.join(SOURCE, "docs", "lanchat.txt"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_startup_wm_class_matches_the_window(self):
        if xsession.tools_missing():
            self.skipTest("desktop test tools missing")
        session = xsession.XSession(tray=False)
        work = tempfile.mkdtemp(prefix="lanchat-wmclass-")
        env = dict(session.env, HOME=work, XDG_RUNTIME_DIR=work, XDG_CONFIG_HOME=work + "/config")
        program = subprocess.Popen([os.path.join(self.prefix, "bin", "lanchat")], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def visible_windows():
            return session.xdotool("search", "--onlyvisible", "--pid", str(program.pid)).stdout.split()
        try:
            self.assertTrue(session.wait_for(visible_windows, 30), "no window from the installed lanchat")
            wm_class = session.run("xprop", "-id", visible_windows()[0], "WM_CLASS").stdout
            self.assertEqual(re.findall(r'"([^"]*)"', wm_class)[1], self.desktop_entry()["StartupWMClass"])
        finally:
            program.kill()
            program.wait()
            session.close()
            shutil.rmtree(work)

    NOBODY = 65534

    def nobody_on_a_desktop(self):
        """A desktop and a fresh home for an ordinary user, who meets the installed program as
        installed: as root the staged folder would be writable, and a writable copy keeps its
        files beside itself. Cleaned up after the test."""
        if xsession.tools_missing():
            self.skipTest("desktop test tools missing")
        if os.geteuid() != 0:
            self.skipTest("needs root to run the program as another user")
        os.chmod(self.root, 0o755)  # a staging root is made private to root
        session = xsession.XSession(tray=False)
        self.addCleanup(session.close)
        home = tempfile.mkdtemp(prefix="lanchat-home-")
        self.addCleanup(shutil.rmtree, home)
        os.makedirs(home + "/run", mode=0o700)
        for folder in (home, home + "/run"):
            os.chown(folder, self.NOBODY, self.NOBODY)
        env = dict(session.env, HOME=home, XDG_RUNTIME_DIR=home + "/run",
                   XDG_CONFIG_DIRS=self.root + os.environ["LANCHAT_SYSCONFDIR"] + "/xdg")
        env.pop("XDG_CONFIG_HOME", None)
        return session, home, env

    def start_logged_in(self, session, env):
        """The installed lanchat as nobody, past its login dialog; the caller kills it."""
        program = subprocess.Popen([os.path.join(self.prefix, "bin", "lanchat")], env=env, user=self.NOBODY,
                                   group=self.NOBODY, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(program.wait)
        self.addCleanup(program.kill)
        login = lambda: session.xdotool("search", "--all", "--onlyvisible", "--pid", str(program.pid),
                                        "--name", "用户登录").stdout.split()
        self.assertTrue(session.wait_for(login, 30), "no login window from the installed lanchat")
        session.xdotool("windowactivate", "--sync", login()[0])
        time.sleep(0.3)
        session.xdotool("key", "--clearmodifiers", "Return")
        self.assertTrue(session.wait_for(lambda: not login(), 10), "the login did not close")
        return program

    def test_an_unprivileged_user_keeps_the_profile_in_the_xdg_config_folder(self):
        session, home, env = self.nobody_on_a_desktop()
        profile = os.path.join(home, ".config", "lanchat", "lanchat.ini")

        def log_in():
            program = self.start_logged_in(session, env)
            program.kill()
            program.wait()

        log_in()
        with open(profile, "rb") as f:
            written = f.read()
        self.assertTrue(written.startswith(b"[Config]\r\nIconIndex="), written)
        self.assertEqual(os.stat(profile).st_uid, self.NOBODY)
        # The next start reads it back: the login saves what the file gave it.
        nickname = "张三".encode("gbk")
        with open(profile, "wb") as f:
            f.write(b"[Config]\r\nIconIndex=12\r\nNickname=" + nickname + b"\r\nComment=hi\r\n")
        log_in()
        with open(profile, "rb") as f:
            self.assertEqual(f.read(), b"[Config]\r\nIconIndex=12\r\nNickname=" + nickname + b"\r\nComment=hi\r\n")
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "bin", "lanchat.ini")))

    def test_the_installed_program_offers_the_system_default_prepared_texts(self):
        """The prepared-text dialog of the installed program, with the system folders the
        package fills and with empty ones: the first shows the example texts, the second
        nothing (the screenshots show both)."""
        from PIL import ImageGrab
        session, home, env = self.nobody_on_a_desktop()
        empty = tempfile.mkdtemp(prefix="lanchat-no-xdg-")
        self.addCleanup(shutil.rmtree, empty)
        shots = os.environ.get("LANCHAT_SCREENSHOTS", "/tmp/lanchat-screenshots")
        os.makedirs(shots, exist_ok=True)
        pictures = {}
        for name, config_dirs in (("system", env["XDG_CONFIG_DIRS"]), ("none", empty)):
            program = self.start_logged_in(session, dict(env, XDG_CONFIG_DIRS=config_dirs))
            found = lambda title: session.xdotool("search", "--all", "--onlyvisible", "--pid", str(program.pid),
                                                  "--name", title).stdout.split()
            self.assertTrue(session.wait_for(lambda: found("局域网聊天室"), 10), "no main window")
            x, y, width, height = self.place(session, found("局域网聊天室")[0])
            # The prepared-text button of the send bar, right of the entry line above the status line.
            session.xdotool("mousemove", str(x + width - 10 - 139), str(y + height - 33 - 18), "click", "1")
            self.assertTrue(session.wait_for(lambda: found("预定义文字"), 10), "no prepared-text dialog")
            time.sleep(0.5)
            x, y, width, height = self.place(session, found("预定义文字")[0])
            pictures[name] = ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=session.display)
            pictures[name].save(f"{shots}/installed-prepared-texts-{name}.png")
            program.kill()
            program.wait()
        self.assertEqual(pictures["system"].size, pictures["none"].size)
        self.assertNotEqual(pictures["system"].tobytes(), pictures["none"].tobytes(),
                            "the system default's texts fill the dialog")

    @staticmethod
    def place(session, window):
        info = dict(line.strip().split(": ", 1) for line in
                    session.run("xwininfo", "-id", window).stdout.splitlines() if ": " in line)
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))

if __name__ == "__main__":
    for tool in ("desktop-file-validate", "appstreamcli"):
        if shutil.which(tool) is None:
            print(f"SKIPPED: {tool} is missing (tools/install-deps.sh installs it)")
            sys.exit(SKIP)
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
