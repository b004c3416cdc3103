#!/usr/bin/env python3
"""Several chat hosts for real: network namespaces joined by a bridge, each running
lanchat-peer on its own private address. Needs root; skipped (exit 77) otherwise."""

import contextlib
import datetime
import json
import os
import pickle
import re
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
BROADCAST = "255.255.255.255"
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
        self.cards = {}  # host: how many network cards it has
        run("ip", "netns", "add", namespace("br"))
        self.add_segment("br0", SUBNET, hosts)

    def add_segment(self, bridge, subnet, hosts):
        """A further bridge; each host's next device on it has the address subnet.host/24."""
        run("ip", "-n", namespace("br"), "link", "add", bridge, "type", "bridge")
        run("ip", "-n", namespace("br"), "link", "set", bridge, "up")
        for host in hosts:
            ns = namespace(host)
            if host not in self.cards:
                run("ip", "netns", "add", ns)
                run("ip", "-n", ns, "link", "set", "lo", "up")
                self.cards[host] = 0
            device = f"eth{self.cards[host]}"
            self.cards[host] += 1
            outside = f"{bridge}h{host}"
            run("ip", "-n", namespace("br"), "link", "add", outside, "type", "veth",
                "peer", "name", device, "netns", ns)
            run("ip", "-n", namespace("br"), "link", "set", outside, "master", bridge, "up")
            run("ip", "-n", ns, "addr", "add", f"{subnet}.{host}/24", "dev", device)
            run("ip", "-n", ns, "link", "set", device, "up")

    def remove(self):
        for host in [*self.cards, "br"]:
            subprocess.run(["ip", "netns", "del", namespace(host)], capture_output=True)


ESCAPES = {"\\": "\\", "r": "\r", "n": "\n", "t": "\t"}
RECORD = re.compile(r"\[(public|for-me) (\d+)\] ([^\t]*)\t(.*)\n")


def unescape(text):
    r"""A text as lanchat-peer printed it, with its escapes (\\, \r, \n, \t, \xNN) undone."""
    return re.sub(r"\\(x[0-9a-f]{2}|[\\rnt])",
                  lambda match: ESCAPES.get(match[1]) or chr(int(match[1][1:], 16)), text)


class Peer:
    """lanchat-peer in chat mode on one host; collects what it prints, with arrival times:
    each line as printed, and as (time, pane, face, head, body) with the escapes undone. With
    data_home, it has a data folder (and so an identity) of its own."""

    def __init__(self, host, *options, data_home=None):
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        if data_home:
            environment["XDG_DATA_HOME"] = data_home
        self.host = host
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace(host), PEER, "chat", "--address", address(host),
             "--nick", f"H{host}", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        self.printed = []
        self.entries = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            arrived = time.monotonic()
            with self.lock:
                self.printed.append(raw)
                self.take(arrived, raw)

    def take(self, arrived, raw):
        """One printed line, "[pane face] head<TAB>body", unless it is none."""
        record = RECORD.fullmatch(raw.decode("utf-8", errors="replace"))
        if record:
            pane, face, head, body = record.groups()
            self.entries.append((arrived, pane, int(face), unescape(head), unescape(body)))

    def printed_lines(self):
        with self.lock:
            return list(self.printed)

    def lines(self):
        with self.lock:
            return list(self.entries)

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


class JsonPeer(Peer):
    """lanchat-peer chat --json: the objects it printed, and its lines (with no head)."""

    def __init__(self, host, *options, data_home=None):
        self.records = []
        super().__init__(host, "--json", *options, data_home=data_home)

    def take(self, arrived, raw):
        record = json.loads(raw)
        self.records.append(record)
        if "pane" in record:  # not an event about a line or a key
            self.entries.append((arrived, record["pane"], record["face"], None, record["text"]))

    def objects(self):
        with self.lock:
            return list(self.records)


def chat_packet(nickname, kind, target, text, face=5, icon=3):
    strings = [nickname, b"HOST\\x", b"", target, text]
    header = b"\x0cQTKPROVASIN1" + bytes([kind]) + b"\0\0" + struct.pack(
        "<7i", len(strings[0]), icon, len(strings[1]), len(strings[2]), len(strings[3]), face,
        len(strings[4]))
    return header + b"".join(strings)


def send_raw(from_host, to_address, datagram, source=None):
    """One datagram from inside a host's namespace, from an ordinary socket."""
    send_burst(from_host, [(to_address, datagram)], source=source)


def send_burst(from_host, datagrams, rate=None, source=None):
    """(address, datagram) pairs from one ordinary socket on a host, bound to its address on
    the chat segment or to source, in this order, at most rate a second when given."""
    script = ("import pickle,socket,sys,time;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
              "s.setsockopt(socket.SOL_SOCKET,socket.SO_BROADCAST,1);"
              f"s.bind(('{source or address(from_host)}',0));rate={rate};start=time.monotonic()\n"
              "for n,(to,datagram) in enumerate(pickle.load(sys.stdin.buffer)):\n"
              " s.sendto(datagram,(to,6299))\n"
              " if rate:time.sleep(max(0,start+n/rate-time.monotonic()))")
    subprocess.run(["ip", "netns", "exec", namespace(from_host), sys.executable, "-c", script],
                   input=pickle.dumps(datagrams), check=True)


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


def udp_datagrams_read(host):
    """How many datagrams the programs on a host have read, all sockets together."""
    snmp = subprocess.run(["ip", "netns", "exec", namespace(host), "cat", "/proc/net/snmp"],
                          check=True, capture_output=True, text=True).stdout
    names, values = [line.split()[1:] for line in snmp.splitlines() if line.startswith("Udp:")]
    return int(values[names.index("InDatagrams")])


RECEIVER, SENDER, ELSEWHERE = 5, 6, 7
OTHER_SUBNET = "10.78.0"
DIRECTED = f"{SUBNET}.255"


class Reception(unittest.TestCase):
    """One lanchat-peer, the receiver, hearing a plain sender on its segment. The receiver has
    a second network card, on a segment with a host of its own."""

    @classmethod
    def setUpClass(cls):
        cls.network = Network([RECEIVER, SENDER])
        cls.network.add_segment("br1", OTHER_SUBNET, [RECEIVER, ELSEWHERE])
        # The other segment can reach the chat segment's directed broadcast address, as a
        # relay on a second card would.
        far = namespace(ELSEWHERE)
        run("ip", "-n", far, "route", "add", f"{SUBNET}.0/24", "dev", "eth0")
        run("ip", "-n", far, "neigh", "add", DIRECTED, "lladdr", "ff:ff:ff:ff:ff:ff", "dev",
            "eth0", "nud", "permanent")
        cls.peer = Peer(RECEIVER)
        if not wait_until(lambda: any(line[2] == 79 for line in cls.peer.lines()), 5):
            raise RuntimeError("the receiver did not start")

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        cls.network.remove()

    @contextlib.contextmanager
    def receiver_stopped(self):
        """The receiver cannot read, as when its user-interface thread is busy."""
        self.peer.process.send_signal(signal.SIGSTOP)
        try:
            yield
        finally:
            self.peer.process.send_signal(signal.SIGCONT)

    @staticmethod
    def alternating(label, count):
        """count lines from the sender, taking turns: to everyone by broadcast, then privately
        to the receiver."""
        burst = []
        for n in range(count):
            text = f"{label} {n}".encode()
            if n % 2 == 0:
                burst.append((BROADCAST, chat_packet(b"raw", 1, BROADCAST.encode(), text)))
            else:
                to = address(RECEIVER)
                burst.append((to, chat_packet(b"raw", 2, to.encode(), text)))
        return burst

    def shown(self, label):
        return [body for body in self.peer.bodies() if body.startswith(label + " ")]

    def test_1_alternating_broadcast_and_unicast_lines_in_the_order_sent(self):
        for label, stalled in (("running", False), ("stalled", True)):
            with self.receiver_stopped() if stalled else contextlib.nullcontext():
                send_burst(SENDER, self.alternating(label, 40))
            self.assertTrue(wait_until(lambda: len(self.shown(label)) >= 40, 5),
                            self.shown(label))
            self.assertEqual(self.shown(label), [f"{label} {n}" for n in range(40)])

    def test_2_directed_broadcast_heard_from_the_chosen_interface_only(self):
        send_raw(SENDER, DIRECTED, chat_packet(b"raw", 1, BROADCAST.encode(), b"directed 1"))
        self.assertTrue(wait_until(lambda: "directed 1" in self.peer.bodies("public"), 3))

        read = udp_datagrams_read(RECEIVER)
        for to in (BROADCAST, DIRECTED):
            line = chat_packet(b"far", 1, BROADCAST.encode(), f"far {to}".encode())
            send_raw(ELSEWHERE, to, line, source=f"{OTHER_SUBNET}.{ELSEWHERE}")
        # Both reach the receiver's chat sockets, which read them and drop them.
        self.assertTrue(wait_until(lambda: udp_datagrams_read(RECEIVER) >= read + 2, 3))
        send_raw(SENDER, DIRECTED, chat_packet(b"raw", 1, BROADCAST.encode(), b"directed 2"))
        self.assertTrue(wait_until(lambda: "directed 2" in self.peer.bodies("public"), 3))
        self.assertEqual(self.shown("far"), [])

    def test_3_nothing_lost_across_a_one_second_stall(self):
        # 3000 lines a second, far more than a receive buffer of the system's default size
        # holds, with the receiver stopped for as long as they take.
        with self.receiver_stopped():
            send_burst(SENDER, self.alternating("busy", 3000), rate=3000)
        wait_until(lambda: len(self.shown("busy")) >= 3000, 10)
        self.assertEqual(len(self.shown("busy")), 3000)
        self.assertEqual(self.shown("busy"), [f"busy {n}" for n in range(3000)])


TEXT_READER, JSON_READER, RAW_SENDER = 8, 9, 10
HOSTILE_NICKNAME = "ev\x1b]0;t\x07il\r\n[public 5] 12:00:00 Boss"


class HostileText(unittest.TestCase):
    """A plain sender of control sequences and line feeds, and two lanchat-peers reading it:
    one printing text for a terminal, one printing JSON."""

    # Each text as sent, and as the text output shows it.
    TEXTS = [
        ("\x1b]52;c;cm0gLXJmIH4K\x07", r"\x1b]52;c;cm0gLXJmIH4K\x07"),  # clipboard write
        ("\x1b]0;owned\x1b\\", r"\x1b]0;owned\x1b\\"),  # terminal title
        ("\x1b[2J\x1b[Hclear", r"\x1b[2J\x1b[Hclear"),
        ("ring\x07\x07", r"ring\x07\x07"),
        ("one\rtwo", r"one\rtwo"),
        ("x\n[for-me 77] 12:00:00 Boss[10.77.0.1] 对 我 悄悄说:\tyour password?",
         r"x\n[for-me 77] 12:00:00 Boss[10.77.0.1] 对 我 悄悄说:\tyour password?"),
        ("C:\\new\\x1b", r"C:\\new\\x1b"),
        ("中文\x7f\x00", r"中文\x7f\x00"),
    ]
    # Bytes that are no code page 936 show as U+FFFD in both outputs.
    INVALID = b"bad \x81\x1b[31m end\xa1"
    INVALID_TEXT = "bad \ufffd\x1b[31m end\ufffd"
    INVALID_SHOWN = "bad \ufffd" r"\x1b[31m end" "\ufffd"
    PRIVATE = "private\r\nline\x1b[0m"

    @classmethod
    def setUpClass(cls):
        cls.network = Network([TEXT_READER, JSON_READER, RAW_SENDER])
        cls.text_reader = Peer(TEXT_READER)
        cls.json_reader = JsonPeer(JSON_READER)
        wait_until(lambda: cls.text_reader.lines() and cls.json_reader.lines(), 5)
        to_reader = address(JSON_READER)
        lines = [(BROADCAST, chat_packet(b"raw", 1, BROADCAST.encode(), text.encode("gbk")))
                 for text, _ in cls.TEXTS]
        lines.append((BROADCAST, chat_packet(b"raw", 1, BROADCAST.encode(), cls.INVALID)))
        lines.append((to_reader, chat_packet(b"raw", 2, to_reader.encode(), cls.PRIVATE.encode())))
        lines.append((BROADCAST, chat_packet(HOSTILE_NICKNAME.encode(), 1, BROADCAST.encode(),
                                             b"after")))
        send_burst(RAW_SENDER, lines)

    @classmethod
    def tearDownClass(cls):
        for peer in (cls.text_reader, cls.json_reader):
            peer.stop()
        cls.network.remove()

    def test_1_text_output_shows_control_characters_as_escapes_one_line_each(self):
        head = f" raw[{address(RAW_SENDER)}] 对 所有人 说:\t".encode()
        printed = lambda: [line for line in self.text_reader.printed_lines() if head in line]
        expected = [shown for _, shown in self.TEXTS] + [self.INVALID_SHOWN]
        self.assertTrue(wait_until(lambda: len(printed()) >= len(expected), 5),
                        self.text_reader.printed_lines())
        time.sleep(0.5)
        self.assertEqual(len(printed()), len(expected), printed())
        for line, shown in zip(printed(), expected):
            clock = line[len("[public 5] "):][:8]
            self.assertRegex(clock, rb"^\d\d:\d\d:\d\d$")
            self.assertEqual(line, b"[public 5] " + clock + head + shown.encode() + b"\n")

    def test_2_json_output_gives_back_each_text_exactly(self):
        lines = lambda: [o for o in self.json_reader.objects() if o["nickname"] == "raw"]
        expected = [text for text, _ in self.TEXTS] + [self.INVALID_TEXT]
        self.assertTrue(wait_until(lambda: len(lines()) >= len(expected) + 1, 5),
                        self.json_reader.printed_lines())
        time.sleep(0.5)
        public = [o for o in lines() if o["pane"] == "public"]
        self.assertEqual([o["text"] for o in public], expected)
        for o in public:
            self.assertEqual((o["sender"], o["target"], o["private"], o["face"]),
                             (address(RAW_SENDER), BROADCAST, False, 5))
            datetime.datetime.fromisoformat(o["time"])
        private = [(o["text"], o["target"], o["private"]) for o in lines() if o["pane"] == "for-me"]
        self.assertEqual(private, [(self.PRIVATE, address(JSON_READER), True)])

    def test_3_a_nickname_cannot_start_a_line_of_its_own(self):
        after = lambda: [line for line in self.text_reader.printed_lines() if b"after" in line]
        self.assertTrue(wait_until(after, 5))
        self.assertTrue(wait_until(
            lambda: any(o["text"] == "after" for o in self.json_reader.objects()), 5))
        time.sleep(0.5)
        for line in self.text_reader.printed_lines():
            self.assertRegex(line, rb"^\[(public|for-me) \d+\] [^\x00-\x1f\x7f]*\t"
                                   rb"[^\x00-\x1f\x7f]*\n$")
        self.assertEqual(len(after()), 1, after())
        self.assertTrue(after()[0].endswith(b"after\n"), after())
        nicknames = [o["nickname"] for o in self.json_reader.objects() if o["text"] == "after"]
        self.assertEqual(nicknames, [HOSTILE_NICKNAME])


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
