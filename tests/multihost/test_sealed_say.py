#!/usr/bin/env python3
"""lanchat-peer say --private for real, in network namespaces joined by a bridge: sealed and
delivered to a running chat peer, queued for a receiver gone after its hello, and in plain to a
peer that speaks only the room's original protocol. Each program has a data folder (and so an
identity) of its own. Needs root; skipped (exit 77) otherwise."""

import contextlib
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import test_multihost as mh  # noqa: E402
from polling import wait_until  # noqa: E402

# The bridge and hosts of the chat tests, under names and addresses of this test's own.
mh.TAG = f"ls{os.getpid() % 100000}"
mh.SUBNET = "10.80.0"
namespace, address, run = mh.namespace, mh.address, mh.run

SAYER, LISTENER, GONE, OLD = 1, 2, 3, 4
PRIVATE, HELLO = 2, 40


@contextlib.contextmanager
def old_peer(host):
    """A peer of the original protocol: announces itself every second and keeps every
    datagram sent to it alone, as (source address, datagram)."""
    script = ("import socket,sys,time\n"
              "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
              "s.setsockopt(socket.SOL_SOCKET,socket.SO_BROADCAST,1)\n"
              f"s.bind(('{address(host)}',6299));s.settimeout(0.2)\n"
              "presence=bytes.fromhex(sys.argv[1]);last=0\n"
              "print('ready',flush=True)\n"
              "while True:\n"
              " if time.monotonic()-last>=1:s.sendto(presence,('255.255.255.255',6299));"
              "last=time.monotonic()\n"
              " try:d,a=s.recvfrom(4096)\n"
              " except socket.timeout:continue\n"
              " print(a[0],d.hex(),flush=True)\n")
    presence = mh.chat_packet(b"OldPeer", 0, b"", b"", face=0).hex()
    process = subprocess.Popen(["ip", "netns", "exec", namespace(host), sys.executable, "-c",
                                script, presence], stdout=subprocess.PIPE, text=True)
    assert process.stdout.readline() == "ready\n"
    heard = []

    def read():
        for line in process.stdout:
            source, datagram = line.split()
            heard.append((source, bytes.fromhex(datagram)))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        yield heard
    finally:
        process.kill()
        process.wait()


def text_of(datagram):
    """The kind and text of a chat datagram (chat_packet's layout)."""
    lengths = struct.unpack("<7i", datagram[16:44])
    start = 44 + lengths[0] + lengths[2] + lengths[3] + lengths[4]
    return datagram[13], datagram[start:start + lengths[6]].decode("gbk")


class SealedSay(unittest.TestCase):
    """The sayer's runs share one data folder, as one user's programs do."""

    @classmethod
    def setUpClass(cls):
        cls.homes = {host: tempfile.mkdtemp(prefix=f"lanchat-sealed-{host}-")
                     for host in (SAYER, LISTENER, GONE)}
        cls.network = mh.Network([SAYER, LISTENER, GONE, OLD])

    @classmethod
    def tearDownClass(cls):
        cls.network.remove()
        subprocess.run(["rm", "-rf", *cls.homes.values()])

    def peer(self, host, *arguments):
        """lanchat-peer on a host, with the host's data folder: its exit status, standard
        output and standard error, and how long it took."""
        started = time.monotonic()
        result = subprocess.run(
            ["ip", "netns", "exec", namespace(host), mh.PEER, *arguments], capture_output=True,
            timeout=60, env=dict(os.environ, XDG_DATA_HOME=self.homes[host], LANG="C.UTF-8",
                                 LC_ALL="C.UTF-8"))
        return (result.returncode, result.stdout.decode(), result.stderr.decode(),
                time.monotonic() - started)

    def say(self, to, text):
        """say --private from the sayer: the exit status, what it printed on standard error,
        and how long it took."""
        status, out, err, took = self.peer(SAYER, "say", "--address", address(SAYER), "--nick",
                                           "Sayer", "--private", "--to", address(to), text)
        self.assertEqual(out, "")
        return status, err, took

    def identity_with(self, host, other):
        """identity --with from host: the exit status, and what it printed."""
        status, out, err, _ = self.peer(host, "identity", "--address", address(host), "--with",
                                        address(other))
        return status, out, err

    def shown(self, peer, text):
        return [o for o in peer.objects() if o.get("text") == text and o["pane"] == "for-me"]

    def test_1_a_running_chat_peer_shows_the_lines_sealed_and_the_sayer_exits_0(self):
        listener = mh.JsonPeer(LISTENER, data_home=self.homes[LISTENER])
        try:
            self.assertTrue(wait_until(lambda: listener.objects(), 5))
            status, err, took = self.say(LISTENER, "sealed hello")
            self.assertEqual(status, 0, err)
            self.assertIn("[line 1] delivered", err)
            self.assertNotIn("plain", err)
            self.assertLess(took, 5, "a program that answers at once is not waited for")
            # Right after: the listener greeted this address a moment ago and answers its hello
            # only 10 s after that; the line still goes sealed.
            status, err, took = self.say(LISTENER, "sealed again")
            self.assertEqual(status, 0, err)
            self.assertIn("[line 1] delivered", err)
            self.assertLess(took, 11)
            for text in ("sealed hello", "sealed again"):
                [line] = self.shown(listener, text)
                self.assertEqual(
                    (line["sender"], line["private"], line["sealed"], line["suspect"]),
                    (address(SAYER), True, True, False), text)
                self.assertNotIn("id", line)
        finally:
            listener.stop()

    def test_2_a_peer_of_the_original_protocol_gets_it_in_plain_and_the_sayer_exits_0(self):
        with old_peer(OLD) as heard:
            time.sleep(1.5)  # announced itself
            status, err, took = self.say(OLD, "plain hello")
            self.assertEqual(status, 0, err)
            self.assertIn(f"sent to {address(OLD)} in plain", err)
            self.assertGreaterEqual(took, 10.5, "it had 11 seconds to answer the hello")
            lines = [text_of(d) for source, d in heard if source == address(SAYER)
                     and d[13] == PRIVATE]
            self.assertEqual(lines, [(PRIVATE, "plain hello")])
            self.assertTrue(any(source == address(SAYER) and d[13] == HELLO for source, d in heard),
                            "the sayer greeted it first")
            status, out, err = self.identity_with(SAYER, OLD)
            self.assertEqual((status, out), (1, ""))
            self.assertIn(f"the program at {address(OLD)} proved no key within 11 seconds", err)

    def test_3_a_line_to_a_receiver_gone_after_its_hello_is_queued_until_the_next_run(self):
        receiver = mh.JsonPeer(GONE, data_home=self.homes[GONE])
        # Nothing the sayer sends to the receiver alone arrives any more: it hears the sayer's
        # broadcasts and greets, and is gone before it can prove its key.
        blackhole = ["ip", "-n", namespace(SAYER), "route", "add", "blackhole",
                     f"{address(GONE)}/32"]
        try:
            self.assertTrue(wait_until(lambda: receiver.objects(), 5))
            run(*blackhole)
            status, err, _ = self.say(GONE, "kept for later")
            self.assertEqual(status, 2, err)
            self.assertIn("[line 1] queued", err)
            run("ip", "-n", namespace(SAYER), "route", "del", "blackhole", f"{address(GONE)}/32")
            # The user's next program sends what was queued, before its own line.
            status, err, _ = self.say(GONE, "and this one")
            self.assertEqual(status, 0, err)
            self.assertTrue(wait_until(lambda: self.shown(receiver, "kept for later"), 5))
            texts = [o["text"] for o in receiver.objects() if o["pane"] == "for-me"
                     and o["sender"] == address(SAYER)]
            self.assertEqual(texts, ["kept for later", "and this one"])
            self.assertTrue(all(o["sealed"] for o in receiver.objects()
                                if o["sender"] == address(SAYER) and o["pane"] == "for-me"))
        finally:
            receiver.stop()
            subprocess.run(blackhole[:4] + ["del"] + blackhole[5:], capture_output=True)

    def test_4_identity_with_shows_both_users_the_same_safety_number(self):
        numbers = []
        for host, other in ((SAYER, LISTENER), (LISTENER, SAYER)):
            running = mh.JsonPeer(other, data_home=self.homes[other])
            try:
                self.assertTrue(wait_until(lambda: running.objects(), 5))
                status, out, err = self.identity_with(host, other)
            finally:
                running.stop()
            self.assertEqual(status, 0, err)
            shown = dict(line.split(maxsplit=1) for line in
                         out.replace("safety number", "safety-number").splitlines())
            self.assertRegex(shown["safety-number"], r"^\d{5}( \d{5}){11}$")
            self.assertEqual(shown["checked"], "no")
            # The other user's own fingerprint, as its identity command prints it.
            own = self.peer(other, "identity")[1].splitlines()[0].split(maxsplit=1)[1]
            self.assertEqual(shown["fingerprint"], own)
            numbers.append(shown["safety-number"])
        self.assertEqual(numbers[0], numbers[1])


if __name__ == "__main__":
    sys.exit(mh.main())
