#!/usr/bin/env python3
"""Several chat hosts for real: network namespaces joined by a bridge, each running
lanchat-peer on its own private address. Needs root; skipped (exit 77) otherwise."""

import os
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from polling import wait_until  # noqa: E402

PEER = os.environ.get("LANCHAT_PEER", "build/tools/lanchat-peer")
TAG = f"lc{os.getpid() % 100000}"
SUBNET = "10.77.0"
SKIP = 77

JOINED = " 进来了，大家快掌声欢迎……"
LEFT = " 悄悄地离开了聊天室……"


def run(*command):
    subprocess.run(command, check=True, capture_output=True)


def namespace(host):
    return f"{TAG}-{host}"


def address(host):
    return f"{SUBNET}.{host}"


class Network:
    """A bridge in a namespace of its own, and one namespace per host wired to it."""

    def __init__(self, hosts):
        self.hosts = hosts
        run("ip", "netns", "add", namespace("br"))
        run("ip", "-n", namespace("br"), "link", "add", "br0", "type", "bridge")
        run("ip", "-n", namespace("br"), "link", "set", "br0", "up")
        for host in hosts:
            ns = namespace(host)
            run("ip", "netns", "add", ns)
            run("ip", "-n", namespace("br"), "link", "add", f"v{host}", "type", "veth",
                "peer", "name", "eth0", "netns", ns)
            run("ip", "-n", namespace("br"), "link", "set", f"v{host}", "master", "br0", "up")
            run("ip", "-n", ns, "addr", "add", f"{address(host)}/24", "dev", "eth0")
            run("ip", "-n", ns, "link", "set", "eth0", "up")
            run("ip", "-n", ns, "link", "set", "lo", "up")

    def remove(self):
        for host in [*self.hosts, "br"]:
            subprocess.run(["ip", "netns", "del", namespace(host)], capture_output=True)


class Peer:
    """lanchat-peer in chat mode on one host; collects what it prints, with arrival times."""

    def __init__(self, host, *options):
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.host = host
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace(host), PEER, "chat", "--address", address(host),
             "--nick", f"H{host}", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        self.entries = []  # (time, pane, face, head, body)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        current = None
        for raw in self.process.stdout:
            line = raw.decode("utf-8").rstrip("\n")
            if line.startswith("["):
                label, _, head = line.partition("] ")
                pane, face = label[1:].split(" ")
                current = [time.monotonic(), pane, int(face), head, []]
                with self.lock:
                    self.entries.append(current)
            elif current is not None and line.startswith("  "):
                with self.lock:
                    current[4].append(line[2:])

    def lines(self):
        with self.lock:
            return [(t, pane, face, head, "\r".join(body)) for t, pane, face, head, body in self.entries]

    def bodies(self, pane=None):
        return [body for _, p, _, _, body in self.lines() if pane is None or p == pane]

    def send(self, text):
        self.process.stdin.write((text + "\n").encode("utf-8"))
        self.process.stdin.flush()

    def kill(self):
        self.process.kill()
        self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.kill()


def chat_packet(nickname, kind, target, text, face=5, icon=3):
    strings = [nickname, b"HOST\\x", b"", target, text]
    header = b"\x0cQTKPROVASIN1" + bytes([kind]) + b"\0\0" + struct.pack(
        "<7i", len(strings[0]), icon, len(strings[1]), len(strings[2]), len(strings[3]), face,
        len(strings[4]))
    return header + b"".join(strings)


def send_raw(from_host, to_address, datagram):
    """One datagram from inside a host's namespace, from an ordinary socket."""
    script = ("import socket,sys;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
              f"s.bind(('{address(from_host)}',0));"
              f"s.sendto(sys.stdin.buffer.read(),('{to_address}',6299))")
    subprocess.run(["ip", "netns", "exec", namespace(from_host), sys.executable, "-c", script],
                   input=datagram, check=True)


class ThreeHosts(unittest.TestCase):
    """Hosts 1 to 3 chat; host 4 is a fourth participant that host 1 has blocked."""

    @classmethod
    def setUpClass(cls):
        cls.network = Network([1, 2, 3, 4])
        cls.started = time.monotonic()
        cls.peers = {
            1: Peer(1, "--block", address(4)),
            2: Peer(2, "--to", address(3), "--private", "--face", "9"),
            3: Peer(3, "--to", address(1), "--face", "33"),
            4: Peer(4),
        }

    @classmethod
    def tearDownClass(cls):
        for peer in cls.peers.values():
            peer.stop()
        cls.network.remove()

    def joins(self, peer):
        return [body for body in peer.bodies("public") if body.endswith(JOINED)]

    def test_1_everyone_learns_everyone_once_at_the_first_tick(self):
        everyone = {f"H{h}{JOINED}" for h in self.peers}
        for host, peer in self.peers.items():
            self.assertTrue(wait_until(lambda: set(self.joins(peer)) >= everyone, 14),
                            f"H{host} saw {self.joins(peer)}")
        elapsed = time.monotonic() - self.started
        self.assertLess(elapsed, 14, "presence goes out at the first tick, 10 s after start")
        time.sleep(1)
        for host, peer in self.peers.items():
            self.assertEqual(sorted(self.joins(peer)), sorted(everyone), f"H{host}")
            welcome = [line for line in peer.lines() if line[2] == 79]
            self.assertEqual(len(welcome), 1)

    def test_2_public_line_reaches_every_public_pane_once(self):
        self.peers[1].send("hello everyone")
        for host in (1, 2, 3, 4):
            self.assertTrue(wait_until(lambda: "hello everyone" in self.peers[host].bodies("public"), 3))
        time.sleep(0.5)
        for host in (1, 2, 3, 4):
            self.assertEqual(self.peers[host].bodies("public").count("hello everyone"), 1, f"H{host}")
            expected = 1 if host == 1 else 0  # the sender's own echo
            self.assertEqual(self.peers[host].bodies("for-me").count("hello everyone"), expected)
        head = [l[3] for l in self.peers[2].lines() if l[4] == "hello everyone"][0]
        self.assertIn(f"H1[{address(1)}] 对 所有人 说:", head)

    def test_3_line_aimed_at_a_host_also_reaches_its_for_me_pane(self):
        self.peers[3].send("for host one")
        self.assertTrue(wait_until(lambda: "for host one" in self.peers[1].bodies("for-me"), 3))
        time.sleep(0.5)
        line = [l for l in self.peers[1].lines() if l[4] == "for host one" and l[1] == "for-me"][0]
        self.assertEqual(line[2], 33)
        self.assertIn(f"H3[{address(3)}] 对 我 说:", line[3])
        self.assertEqual(self.peers[2].bodies("public").count("for host one"), 1)
        self.assertEqual(self.peers[2].bodies("for-me").count("for host one"), 0)

    def test_4_private_line_reaches_only_its_target(self):
        self.peers[2].send("just for three")
        self.assertTrue(wait_until(lambda: "just for three" in self.peers[3].bodies("for-me"), 3))
        time.sleep(0.5)
        line = [l for l in self.peers[3].lines() if l[4] == "just for three"]
        self.assertEqual(len(line), 1)
        self.assertEqual(line[0][2], 9)
        self.assertIn("悄悄说:", line[0][3])
        for host in (1, 4):
            self.assertNotIn("just for three", self.peers[host].bodies())
        self.assertEqual(self.peers[2].bodies("for-me").count("just for three"), 1)
        self.assertNotIn("just for three", self.peers[2].bodies("public"))

    def test_5_emote_expanded_by_each_receiver(self):
        self.peers[4].send("/nod")
        self.assertTrue(wait_until(lambda: "[H4]点了点头。" in self.peers[2].bodies("public"), 3))

    def test_6_blocked_host_is_listed_but_not_heard(self):
        self.peers[4].send("can host one hear me")
        self.assertTrue(wait_until(lambda: "can host one hear me" in self.peers[3].bodies("public"), 3))
        time.sleep(0.5)
        self.assertNotIn("can host one hear me", self.peers[1].bodies())
        self.assertNotIn("[H4]点了点头。", self.peers[1].bodies())
        self.assertNotIn(f"H4{LEFT}", self.peers[1].bodies())

    def test_7_datagrams_up_to_2048_bytes_only(self):
        for size in (2048, 2049):
            marker = f"size {size} ".encode()
            text = marker + b"x" * (size - len(chat_packet(b"raw", 1, b"255.255.255.255", marker)))
            datagram = chat_packet(b"raw", 1, b"255.255.255.255", text)
            self.assertEqual(len(datagram), size)
            send_raw(3, address(1), datagram)
        self.assertTrue(wait_until(
            lambda: any(b.startswith("size 2048 ") for b in self.peers[1].bodies("public")), 3))
        time.sleep(0.5)
        self.assertFalse(any(b.startswith("size 2049 ") for b in self.peers[1].bodies()))

    def test_8_held_address_is_refused_with_the_endpoint_message(self):
        result = subprocess.run(
            ["ip", "netns", "exec", namespace(2), PEER, "say", "--address", address(2), "hi"],
            capture_output=True, env=dict(os.environ, LANG="C.UTF-8"), timeout=10)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"Could not bind socket. Address and port are already in use.", result.stderr)

    def test_9_silent_host_leaves_30_to_40_seconds_after_its_last_packet(self):
        self.peers[4].send("last words")
        self.assertTrue(wait_until(lambda: "last words" in self.peers[2].bodies("public"), 3))
        self.peers[4].kill()
        last_packet = [t for t, _, _, _, body in self.peers[2].lines() if body == "last words"][0]
        left = f"H4{LEFT}"
        self.assertTrue(wait_until(lambda: left in self.peers[2].bodies("public"), 45))
        gone = [t for t, _, _, _, body in self.peers[2].lines() if body == left][0]
        self.assertGreaterEqual(gone - last_packet, 29.5)
        self.assertLessEqual(gone - last_packet, 41)
        for host in (1, 3):
            self.assertTrue(wait_until(lambda: left in self.peers[host].bodies("public"), 11))
            self.assertEqual(self.peers[host].bodies("public").count(left), 1)


def main():
    if os.geteuid() != 0:
        print("SKIPPED: network namespaces need root")
        return SKIP
    probe = subprocess.run(["ip", "netns", "add", namespace("probe")], capture_output=True)
    if probe.returncode != 0:
        print("SKIPPED: cannot create network namespaces:", probe.stderr.decode().strip())
        return SKIP
    subprocess.run(["ip", "netns", "del", namespace("probe")], capture_output=True)
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
