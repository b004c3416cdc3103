"""A throwaway X desktop for tests: Xvfb on a free display, openbox as window manager and
trayer as notification area. Everything is stopped again on close()."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from polling import wait_until  # noqa: E402

SCREEN = (1024, 768)
TRAY_HEIGHT = 24


def tools_missing():
    return [tool for tool in ("Xvfb", "openbox", "trayer", "xdotool", "dbus-daemon") if shutil.which(tool) is None]


def free_display():
    for number in range(77, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise RuntimeError("no free X display")


class XSession:
    def __init__(self, tray=True):
        self.display = free_display()
        self.env = dict(os.environ, DISPLAY=self.display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.processes = []
        self._start(["Xvfb", self.display, "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"])
        self.wait_for(lambda: self.run("xdotool", "getdisplaygeometry").returncode == 0, 10)
        self._start(["openbox", "--sm-disable"])
        time.sleep(0.5)
        if tray:
            # Docked at the bottom-left corner, so its first icon sits at a known place.
            self._start(["trayer", "--edge", "bottom", "--align", "left", "--widthtype", "pixel",
                         "--width", "120", "--heighttype", "pixel", "--height", str(TRAY_HEIGHT),
                         "--SetDockType", "true", "--transparent", "false", "--expand", "false"])
            time.sleep(0.8)

    def start_session_bus(self):
        """A private D-Bus session bus for everything started from now on."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()

    def _start(self, command):
        self.processes.append(subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True)

    def xdotool(self, *arguments):
        return self.run("xdotool", *arguments)

    def tray_icon_centre(self):
        return (TRAY_HEIGHT // 2, SCREEN[1] - TRAY_HEIGHT // 2)

    wait_for = staticmethod(wait_until)

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()


def run_unittests(*tools, root_for=None):
    """Runs the calling module's unittest cases: 77 (skipped) when a tool is missing, or when
    not root and root_for says what root is needed for; else 0 when all passed, 1 when not."""
    import unittest
    missing = tools_missing() + [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print("SKIPPED: missing", ", ".join(missing))
        return 77
    if root_for and os.geteuid() != 0:
        print(f"SKIPPED: {root_for} need root")
        return 77
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1
