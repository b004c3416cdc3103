#!/usr/bin/env python3
"""Starts of the real program that cannot go ahead, on a throwaway Xvfb desktop: a runtime
folder that is missing, a lock file of another user, a private lock folder in /tmp that
someone else made or replaced, and a machine without a network address. Each one says why:
in a message box and on standard error, exiting with status 1, or in the login dialog."""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import ImageGrab

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
from xsession import XSession, run_unittests  # noqa: E402

LANCHAT = os.environ.get("LANCHAT_PROGRAM", "build/app/lanchat")
SHOTS = os.environ.get("LANCHAT_SCREENSHOTS", "/tmp/lanchat-screenshots")
TITLE = "局域网聊天室"
NO_ADDRESS = "未找到网络地址：请连接网络后重新启动。"
NAMESPACE = f"ls{os.getpid() % 100000}-alone"


def windows(session, name):
    return session.xdotool("search", "--onlyvisible", "--name", name).stdout.split()


class FailedStarts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.work = tempfile.mkdtemp(prefix="lanchat-start-")
        cls.session = XSession(tray=False)
        cls.nobody = pwd.getpwnam("nobody")

    def setUp(self):
        self.started = []

    def tearDown(self):
        # A program left by a failed case must not stand in the next one's way.
        for process in self.started:
            if process.poll() is None:
                process.kill()
                process.communicate()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        subprocess.run(["ip", "netns", "del", NAMESPACE], capture_output=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    def start(self, runtime, prefix=(), folder_setup="", executable=LANCHAT, data_home=None):
        """The program with the runtime folder given (None: unset), its standard error read.
        folder_setup runs first in a shell, in a private /tmp when it is given."""
        env = dict(self.session.env, LANG="C.UTF-8", ASAN_OPTIONS="detect_leaks=0")
        if data_home is not None:
            env["XDG_DATA_HOME"] = data_home
        env.pop("XDG_RUNTIME_DIR", None)
        if runtime is not None:
            env["XDG_RUNTIME_DIR"] = runtime
        command = [*prefix, executable]
        if folder_setup:
            # A /tmp of its own, so that the real /tmp/lanchat-<uid> is never touched; the X
            # server is still reached through its abstract socket. The program is copied in from
            # this process's view of the files, as a build under /tmp is hidden there too.
            command = ["unshare", "--mount", "sh", "-c",
                       f"mount -t tmpfs lanchat-tmp /tmp && mkdir /tmp/program && "
                       f"cp \"/proc/{os.getpid()}/root$0\" /tmp/program/lanchat && {folder_setup} && "
                       f"exec /tmp/program/lanchat", executable]
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        self.started.append(process)
        return process

    def shoot(self, window, name):
        info = dict(line.strip().split(": ", 1) for line in
                    self.session.run("xwininfo", "-id", window).stdout.splitlines() if ": " in line)
        x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
        width, height = int(info["Width"]), int(info["Height"])
        ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.session.display).save(
            f"{SHOTS}/start-{name}.png")

    def assert_box_then_exit_1(self, process, name, *reasons):
        """A message box titled with the program's title; Enter closes it and the program
        exits with status 1, having written the reasons to standard error."""
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, TITLE), 20),
                        "no message box")
        box = windows(self.session, TITLE)[0]
        self.shoot(box, name)
        self.session.xdotool("windowactivate", "--sync", box)
        time.sleep(0.3)
        self.session.xdotool("key", "--clearmodifiers", "Return")
        _, errors = process.communicate(timeout=20)
        self.assertEqual(process.returncode, 1, errors)
        for reason in reasons:
            self.assertIn(reason, errors)
        self.assertEqual(windows(self.session, "用户登录"), [], "no login after a failed start")

    def test_1_missing_runtime_folder(self):
        # Its parent is missing too, so that nothing can quietly make it.
        runtime = os.path.join(self.work, "gone", "runtime")
        process = self.start(runtime)
        self.assert_box_then_exit_1(process, "missing-runtime-folder",
                                    f"无法建立锁文件 {runtime}/QTKPROVASIN.lock")

    def test_2_lock_file_of_another_user(self):
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700)
        lock = os.path.join(runtime, "QTKPROVASIN.lock")
        open(lock, "w").close()
        os.chown(lock, self.nobody.pw_uid, self.nobody.pw_gid)
        process = self.start(runtime)
        self.assert_box_then_exit_1(process, "lock-file-of-another-user",
                                    f"锁文件 {lock} 属于另一个用户（uid {self.nobody.pw_uid}）")

    def test_3_private_folder_in_tmp_made_or_replaced_by_someone_else(self):
        folder = f"/tmp/lanchat-{os.getuid()}"
        cases = [
            ("owned-by-another-user", f"mkdir -m 700 {folder} && chown nobody {folder}", "属于另一个用户"),
            ("a-link", f"mkdir -m 700 /tmp/elsewhere && ln -s /tmp/elsewhere {folder}", "符号链接"),
            ("open-to-others", f"mkdir -m 755 {folder}", "权限 755"),
        ]
        for name, setup, reason in cases:
            with self.subTest(name):
                process = self.start(None, folder_setup=setup)
                self.assert_box_then_exit_1(process, f"private-folder-{name}", folder, reason)

    def test_4_private_folder_in_tmp_is_made_for_the_user_alone(self):
        process = self.start(None, folder_setup="true")
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, "用户登录"), 20), "no login window")
        # Seen from inside the program's own /tmp.
        status = os.stat(f"/proc/{process.pid}/root/tmp/lanchat-{os.getuid()}")
        self.assertEqual((status.st_mode & 0o777, status.st_uid), (0o700, os.getuid()))
        self.session.xdotool("windowactivate", "--sync", windows(self.session, "用户登录")[0])
        self.session.xdotool("key", "--clearmodifiers", "Escape")
        process.communicate(timeout=20)
        self.assertEqual(process.returncode, 0)

    def test_6_files_and_folders_it_cannot_use_are_named_and_the_settings_left_alone(self):
        # A host whose one network card is wired to another of its own: an address to log in
        # on, and nothing leaves the host.
        namespace = f"{NAMESPACE}-card"
        subprocess.run(["ip", "netns", "add", namespace], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", namespace], capture_output=True)
        for command in (("link", "add", "eth0", "type", "veth", "peer", "name", "eth1"),
                        ("addr", "add", "10.78.0.1/24", "dev", "eth0"),
                        ("link", "set", "eth1", "up"), ("link", "set", "eth0", "up")):
            subprocess.run(["ip", "-n", namespace, *command], check=True)
        folder = os.path.join(self.work, "large-files")
        os.makedirs(os.path.join(folder, "runtime"), mode=0o700)
        program = os.path.join(folder, "lanchat")
        shutil.copy(LANCHAT, program)
        settings = b"[Config]\r\nNickname=Big\r\n" + b"\n" * (1 << 20)
        with open(os.path.join(folder, "lanchat.ini"), "wb") as f:
            f.write(settings)
        with open(os.path.join(folder, "lanchat.txt"), "wb") as f:
            f.write(b"[a]\r\nx=1\r\n" + b"\n" * (16 << 20))
        # A data folder others may write into: no key is kept there, so private lines go plain.
        data = os.path.join(folder, "data", "lanchat")
        os.makedirs(data)
        os.chmod(data, 0o777)
        process = self.start(os.path.join(folder, "runtime"), prefix=("ip", "netns", "exec", namespace),
                             executable=program, data_home=os.path.dirname(data))
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, "用户登录"), 20), "no login window")
        login = windows(self.session, "用户登录")[0]
        self.session.xdotool("windowactivate", "--sync", login)
        time.sleep(0.3)
        self.session.xdotool("key", "--clearmodifiers", "Return")
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, TITLE), 20), "no chat window")
        # On the splitter between the panes, which describes nothing, the status line shows the
        # note (screenshot).
        chat = windows(self.session, TITLE)[0]
        self.session.xdotool("mousemove", "--window", chat, "590", "358")
        time.sleep(0.5)
        self.shoot(chat, "files-too-large")
        process.terminate()
        _, errors = process.communicate(timeout=20)
        self.assertIn("lanchat.ini 大于 1 MB，未读取也不保存，使用默认设置；"
                      "lanchat.txt 大于 16 MB，未读取，没有预定义文字。", errors)
        self.assertIn(f"私聊不加密：文件夹属于别的用户，或者别人可以往里写（{data}）。", errors)
        with open(os.path.join(folder, "lanchat.ini"), "rb") as f:
            self.assertEqual(f.read(), settings, "the settings file is left as it was")

    def test_5_no_network_address(self):
        # A host whose only network is the loopback, and that down.
        subprocess.run(["ip", "netns", "add", NAMESPACE], check=True)
        runtime = os.path.join(self.work, "runtime-alone")
        os.makedirs(runtime, mode=0o700)
        process = self.start(runtime, prefix=("ip", "netns", "exec", NAMESPACE))
        self.assertTrue(XSession.wait_for(lambda: windows(self.session, "用户登录"), 20), "no login window")
        login = windows(self.session, "用户登录")[0]
        self.session.xdotool("windowactivate", "--sync", login)
        time.sleep(0.5)
        self.shoot(login, "no-network-address")
        # OK is disabled: Enter leaves the dialog open; Escape ends the program.
        self.session.xdotool("key", "--clearmodifiers", "Return")
        time.sleep(1)
        self.assertEqual(windows(self.session, "用户登录"), [login])
        self.session.xdotool("key", "--clearmodifiers", "Escape")
        _, errors = process.communicate(timeout=20)
        self.assertEqual(process.returncode, 0, errors)
        self.assertIn(NO_ADDRESS, errors)


if __name__ == "__main__":
    sys.exit(run_unittests("unshare", "ip", root_for="another user's files and network namespaces"))
