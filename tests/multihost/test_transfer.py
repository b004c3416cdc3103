#!/usr/bin/env python3
"""File transfer between hosts for real: lanchat-peer send and receive in network namespaces
joined by a bridge, a hostile sender and receiver written here, and a peer that speaks only the
room's original protocol. Needs root; skipped (exit 77) otherwise."""

import contextlib
import ctypes
import hashlib
import os
import signal
import socket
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
from capture import Capture  # noqa: E402
from polling import wait_until  # noqa: E402

# The bridge and hosts of the chat tests, under names and addresses of this test's own.
mh.TAG = f"lx{os.getpid() % 100000}"
mh.SUBNET = "10.79.0"
namespace, address, run = mh.namespace, mh.address, mh.run

SENDER, RECEIVER, HOSTILE, OLD = 1, 2, 3, 4
PORT = 6299
HELLO, CAPABILITIES, OFFER, NOTICE = 40, 41, 42, 43
MAGIC = b"LCXF\x01"

libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNET = 0x40000000


@contextlib.contextmanager
def inside(host):
    """Sockets made in this block belong to the host's network namespace."""
    with open("/proc/thread-self/ns/net") as own, open(f"/run/netns/{namespace(host)}") as ns:
        if libc.setns(ns.fileno(), CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")
        try:
            yield
        finally:
            libc.setns(own.fileno(), CLONE_NEWNET)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def tree(folder):
    """Every file (with its SHA-256) and folder under folder, relative."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(root, name), folder) + "/"] = None
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                found[os.path.relpath(os.path.join(root, name), folder)] = sha(f.read())
    return found


class Program:
    """lanchat-peer send or receive on a host; what it prints on standard output, line by line.
    Programs share the user's data folder, and so one identity, whose files go in plain, unless
    given one of their own."""

    def __init__(self, host, mode, *arguments, source=None, data_home=None):
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        if data_home:
            environment["XDG_DATA_HOME"] = data_home
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace(host), mh.PEER, mode, "--address",
             source or address(host), "--nick", f"T{host}", *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        self.out = []
        self.err = []
        self.readers = [threading.Thread(target=self._read, args=(stream, lines), daemon=True)
                        for stream, lines in ((self.process.stdout, self.out),
                                              (self.process.stderr, self.err))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _read(stream, lines):
        for raw in stream:
            lines.append(raw.decode("utf-8", errors="replace").rstrip("\n"))

    def finish(self, timeout=30):
        """The exit status, once it has left (killed after the timeout)."""
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        for reader in self.readers:
            reader.join(5)
        return status

    def stop(self, how=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(how)
        return self.finish(10)

    def received(self):
        return [line for line in self.out if line.startswith("received ")]


def fields_kind(datagram):
    """The kind of a chat datagram (its byte after the signature), or None."""
    return datagram[13] if len(datagram) > 13 else None


def transfer_datagram(kind, target, payload, nickname=b"evil"):
    return mh.chat_packet(nickname, kind, target.encode(), payload, face=0)


def frame(kind, body=b""):
    return struct.pack("<IB", len(body) + 1, kind) + body


def read_frame(connection):
    """(type, body) of the next frame, or None when the connection ends."""
    header = read_exactly(connection, 5)
    if header is None:
        return None
    length, kind = struct.unpack("<IB", header)
    body = read_exactly(connection, length - 1)
    return None if body is None else (kind, body)


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def list_body(entries):
    """entries: (path bytes, size, is_folder)."""
    return struct.pack("<I", len(entries)) + b"".join(
        struct.pack("<BH", 1 if is_folder else 0, len(path)) + path + struct.pack("<Q", size)
        for path, size, is_folder in entries)


class Transfers(unittest.TestCase):
    """Two lanchat peers, a host that lies, and the folders they use."""

    @classmethod
    def setUpClass(cls):
        cls.network = mh.Network([SENDER, RECEIVER, HOSTILE])
        # A second address on each of the two, so each can send while it receives.
        for host in (SENDER, RECEIVER):
            run("ip", "-n", namespace(host), "addr", "add", f"{mh.SUBNET}.{host + 10}/24",
                "dev", "eth0")
        cls.folder = tempfile.mkdtemp(prefix="lanchat-transfer-")

    @classmethod
    def tearDownClass(cls):
        cls.network.remove()
        subprocess.run(["rm", "-rf", cls.folder])

    def setUp(self):
        self.programs = []
        self.case = os.path.join(self.folder, self.id().rsplit(".", 1)[1])
        self.source = os.path.join(self.case, "from")
        self.into = os.path.join(self.case, "into")
        os.makedirs(self.source)
        os.makedirs(self.into)

    def tearDown(self):
        for program in self.programs:
            program.stop(signal.SIGKILL)

    def start(self, host, mode, *arguments, source=None, data_home=None):
        program = Program(host, mode, *arguments, source=source, data_home=data_home)
        self.programs.append(program)
        return program

    def receive(self, *arguments, host=RECEIVER, into=None, data_home=None):
        program = self.start(host, "receive", "--into", into or self.into, *arguments,
                             data_home=data_home)
        wait_until(lambda: program.err, 5)  # it has started and printed its welcome
        return program

    def send(self, *paths, host=SENDER, to=RECEIVER, source=None, data_home=None):
        return self.start(host, "send", "--to", address(to), *paths, source=source,
                          data_home=data_home)

    @contextlib.contextmanager
    def slow_link(self, host, rate="40mbit"):
        """The host sends at most this fast, so a transfer lasts long enough to cut."""
        run("ip", "netns", "exec", namespace(host), "tc", "qdisc", "add", "dev", "eth0", "root",
            "tbf", "rate", rate, "burst", "32kbit", "latency", "400ms")
        try:
            yield
        finally:
            run("ip", "netns", "exec", namespace(host), "tc", "qdisc", "del", "dev", "eth0", "root")

    def part_size(self, name):
        path = os.path.join(self.into, name + ".part")
        return os.path.getsize(path) if os.path.exists(path) else 0

    def test_1_a_file_arrives_intact(self):
        data = os.urandom(3 * 1024 * 1024 + 5)
        write(os.path.join(self.source, "report.bin"), data)
        receiver = self.receive("--once")
        sender = self.send(os.path.join(self.source, "report.bin"))
        self.assertEqual(sender.finish(), 0, sender.out + sender.err)
        self.assertEqual(receiver.finish(), 0, receiver.out + receiver.err)
        self.assertEqual(receiver.received(), [f"received report.bin {len(data)} {sha(data)}"])
        self.assertEqual(tree(self.into), {"report.bin": sha(data)})
        self.assertEqual(sender.out[-1], "done")
        self.assertTrue(any(line.startswith("progress ") for line in sender.out))

    def test_12_between_two_users_nothing_of_the_file_or_its_offer_crosses_in_plain(self):
        data = os.urandom(512 * 1024)
        name = "季度报告-sealed.bin"
        write(os.path.join(self.source, name), data)
        homes = [os.path.join(self.case, f"home-{side}") for side in ("sender", "receiver")]
        capture = Capture(namespace(RECEIVER))
        try:
            receiver = self.receive("--once", data_home=homes[1])
            sender = self.send(os.path.join(self.source, name), data_home=homes[0])
            self.assertEqual(sender.finish(), 0, sender.out + sender.err)
            self.assertEqual(receiver.finish(), 0, receiver.out + receiver.err)
            self.assertEqual(tree(self.into), {name: sha(data)})
            time.sleep(0.5)  # the capture's reader may lag behind the programs
        finally:
            capture.stop()
        frames = capture.raw()
        self.assertTrue(frames)
        # No 32 bytes of the file anywhere on the link, and its name in neither encoding.
        pieces = [data[at:at + 32] for at in range(0, len(data) - 32, 4096)]
        for frame in frames:
            self.assertFalse(any(piece in frame for piece in pieces), "a piece of the file")
            self.assertNotIn(name.encode("utf-8"), frame)
            self.assertNotIn(name.encode("gbk"), frame)
        # The offer and its notices went sealed: no datagram of their kinds in plain.
        kinds = {fields_kind(payload) for _, _, _, payload, _ in capture.chat_datagrams()}
        self.assertFalse(kinds & {42, 43}, kinds)
        self.assertIn(46, kinds)

    def test_2_a_folder_arrives_with_subfolders_empty_files_and_empty_folders(self):
        album = os.path.join(self.source, "相册")
        write(os.path.join(album, "2025", "a.jpg"), os.urandom(200000))
        write(os.path.join(album, "2025", "winter", "b c.jpg"), os.urandom(7))
        write(os.path.join(album, "empty.txt"), b"")
        os.makedirs(os.path.join(album, "nothing", "here"))
        receiver = self.receive("--once")
        sender = self.send(album)
        self.assertEqual(sender.finish(), 0, sender.out + sender.err)
        self.assertEqual(receiver.finish(), 0, receiver.out + receiver.err)
        self.assertEqual(tree(self.into), tree(self.source))
        self.assertEqual(len(receiver.received()), 3)

    def test_3_both_directions_at_once(self):
        there = os.urandom(2 * 1024 * 1024)
        back = os.urandom(2 * 1024 * 1024 + 1)
        write(os.path.join(self.source, "there.bin"), there)
        write(os.path.join(self.source, "back.bin"), back)
        into_receiver = os.path.join(self.into, "receiver")
        into_sender = os.path.join(self.into, "sender")
        at_receiver = self.receive("--once", into=into_receiver)
        at_sender = self.receive("--once", host=SENDER, into=into_sender)
        forth = self.send(os.path.join(self.source, "there.bin"), source=address(SENDER + 10))
        backward = self.send(os.path.join(self.source, "back.bin"), host=RECEIVER, to=SENDER,
                             source=address(RECEIVER + 10))
        for program in (forth, backward, at_receiver, at_sender):
            self.assertEqual(program.finish(), 0, program.out + program.err)
        self.assertEqual(tree(into_receiver), {"there.bin": sha(there)})
        self.assertEqual(tree(into_sender), {"back.bin": sha(back)})

    def test_4_a_declined_offer_ends_the_sender_with_1(self):
        write(os.path.join(self.source, "unwanted.txt"), b"no thanks")
        receiver = self.receive("--from", address(HOSTILE))
        sender = self.send(os.path.join(self.source, "unwanted.txt"))
        self.assertEqual(sender.finish(), 1)
        self.assertEqual(sender.out[-1], "declined")
        self.assertEqual(tree(self.into), {})
        self.assertEqual(receiver.process.poll(), None)

    def test_5_a_cancel_by_either_side_ends_both_and_keeps_the_part(self):
        data = os.urandom(24 * 1024 * 1024)
        write(os.path.join(self.source, "big.bin"), data)
        with self.slow_link(SENDER):
            for cancelling in ("sender", "receiver"):
                with self.subTest(cancelling=cancelling):
                    with contextlib.suppress(FileNotFoundError):
                        os.remove(os.path.join(self.into, "big.bin.part"))
                    receiver = self.receive("--once")
                    sender = self.send(os.path.join(self.source, "big.bin"))
                    self.assertTrue(wait_until(lambda: self.part_size("big.bin") > 1 << 20, 20))
                    first, other = (sender, receiver) if cancelling == "sender" else (receiver, sender)
                    self.assertEqual(first.stop(), 1)
                    self.assertEqual(other.finish(10), 1, other.out + other.err)
                    self.assertEqual(other.out[-1], "cancelled")
                    self.assertNotIn("big.bin", tree(self.into))
                    self.assertGreater(self.part_size("big.bin"), 1 << 20)

    def test_6_a_file_cut_by_the_link_resumes_on_a_re_offer(self):
        data = os.urandom(24 * 1024 * 1024)
        write(os.path.join(self.source, "big.bin"), data)
        receiver = self.receive()
        with self.slow_link(SENDER):
            first = self.send(os.path.join(self.source, "big.bin"))
            self.assertTrue(wait_until(lambda: self.part_size("big.bin") > 8 << 20, 30))
            run("ip", "-n", namespace(RECEIVER), "link", "set", "eth0", "down")
            first.stop(signal.SIGKILL)
            time.sleep(1)
            run("ip", "-n", namespace(RECEIVER), "link", "set", "eth0", "up")
            self.assertTrue(wait_until(lambda: any(l.startswith("failed") for l in receiver.out), 30),
                            receiver.out)
            kept = self.part_size("big.bin")
            arrived_before = self.bytes_arrived(RECEIVER)
            again = self.send(os.path.join(self.source, "big.bin"))
            self.assertEqual(again.finish(60), 0, again.out + again.err)
        self.assertTrue(wait_until(lambda: receiver.received(), 10), receiver.out)
        self.assertEqual(receiver.received(), [f"received big.bin {len(data)} {sha(data)}"])
        self.assertEqual(tree(self.into), {"big.bin": sha(data)})
        # Only the rest came over the wire the second time.
        self.assertLess(self.bytes_arrived(RECEIVER) - arrived_before, len(data) - kept + (1 << 20))

    @staticmethod
    def bytes_arrived(host):
        return int(subprocess.run(
            ["ip", "netns", "exec", namespace(host), "cat", "/sys/class/net/eth0/statistics/rx_bytes"],
            check=True, capture_output=True, text=True).stdout)

    # A sender written for the test: it offers, then serves its own list and data.
    def hostile_offer(self, entries, serve_file=None, files=None, total=None):
        """Offers the entries to a receiver run with --once, serves them, and returns the
        receiver's exit status and output. serve_file(connection, index, offset) answers
        each file request."""
        receiver = self.receive("--once")
        token = os.urandom(16)
        with inside(HOSTILE):
            udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            udp.bind((address(HOSTILE), PORT))
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((address(HOSTILE), PORT))
        with udp, listener:
            listener.listen()
            listener.settimeout(10)
            files = files if files is not None else sum(1 for e in entries if not e[2])
            total = total if total is not None else sum(e[1] for e in entries)
            payload = MAGIC + token + struct.pack("<HIQH", PORT, files, total, 4) + b"evil"
            udp.sendto(transfer_datagram(OFFER, address(RECEIVER), payload), (address(RECEIVER), PORT))
            connection, _ = listener.accept()
            # The receiver may close at any point once it has seen enough.
            with connection, contextlib.suppress(ConnectionError):
                connection.settimeout(10)
                self.assertEqual(read_frame(connection), (1, token))
                self.assertEqual(read_frame(connection), (2, b""))
                connection.sendall(frame(3, list_body(entries)))
                while (request := read_frame(connection)) is not None:
                    if request[0] != 4:
                        break
                    serve_file(connection, *struct.unpack("<IQ", request[1]))
        return receiver.finish(20), receiver.out

    def test_7_hostile_names_never_leave_the_folder(self):
        outside = os.path.join(self.case, "escaped.txt")
        for path in (b"../escaped.txt", os.fsencode(outside), b"ok/../../escaped.txt", b"a//b"):
            with self.subTest(path=path):
                status, out = self.hostile_offer([(b"fine.txt", 1, False), (path, 1, False)])
                self.assertEqual(status, 1, out)
                self.assertTrue(out[-1].startswith("failed"), out)
                self.assertEqual(tree(self.into), {})
                self.assertFalse(os.path.exists(outside))

    def test_8_control_characters_and_backslashes_are_replaced_inside_the_folder(self):
        content = b"x"

        def serve(connection, index, offset):
            connection.sendall(frame(5, struct.pack("<IQQ", index, offset, 1)) + frame(6, content) +
                               frame(7, hashlib.sha256(content).digest()))

        status, out = self.hostile_offer([("a\\..\\b\x1b]0;t\x07.txt".encode(), 1, False)], serve)
        self.assertEqual(status, 0, out)
        self.assertEqual(tree(self.into), {"a_.._b_]0;t_.txt": sha(content)})

    def test_9_lying_sizes_fail_the_file_and_leave_nothing_under_its_name(self):
        for sent in (b"hello!", b"hell"):
            with self.subTest(sent=sent):
                def serve(connection, index, offset):
                    connection.sendall(frame(5, struct.pack("<IQQ", index, offset, 5)) +
                                       frame(6, sent) + frame(7, hashlib.sha256(sent).digest()))
                status, out = self.hostile_offer([(b"lie.txt", 5, False)], serve)
                self.assertEqual(status, 1, out)
                self.assertTrue(out[-1].startswith("failed"), out)
                self.assertNotIn("lie.txt", tree(self.into))

    def test_10_a_list_of_100000_files_is_refused_at_once(self):
        entries = [(b"f%06d" % n, 0, False) for n in range(100000)]
        started = time.monotonic()
        status, out = self.hostile_offer(entries)
        self.assertEqual(status, 1, out)
        self.assertLess(time.monotonic() - started, 15)
        self.assertEqual(tree(self.into), {})

    def test_11_the_sender_serves_only_a_live_token_to_the_address_offered(self):
        """The receiver's address is taken by a recorder written for the test, which learns
        the token from the offer; the hostile host then tries it, and so does the recorder."""
        write(os.path.join(self.source, "secret.txt"), b"secret")
        with inside(RECEIVER):
            recorder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            recorder.bind((address(RECEIVER), PORT))
        with recorder:
            recorder.settimeout(0.5)
            sender = self.send(os.path.join(self.source, "secret.txt"))
            hello = transfer_datagram(HELLO, address(SENDER), MAGIC + struct.pack("<H", PORT))
            token = None
            deadline = time.monotonic() + 20
            while token is None and time.monotonic() < deadline:
                # A hello lists this host with the sender and says it can receive files.
                recorder.sendto(hello, (address(SENDER), PORT))
                with contextlib.suppress(socket.timeout):
                    datagram, _ = recorder.recvfrom(4096)
                    if datagram[13] == OFFER:
                        token = datagram[datagram.index(MAGIC) + 5:][:16]
            self.assertIsNotNone(token, "no offer came")

            def attempt(host, offered_token, frames):
                """The first frames the sender answers an open and a list request with."""
                with inside(host):
                    connection = socket.create_connection((address(SENDER), PORT), timeout=10)
                with connection:
                    connection.sendall(frame(1, offered_token) + frame(2))
                    return [read_frame(connection) for _ in range(frames)]

            # Refused, then closed.
            self.assertEqual(attempt(HOSTILE, os.urandom(16), 2), [(9, b"\x01"), None])
            self.assertEqual(attempt(HOSTILE, token, 2), [(9, b"\x02"), None])
            self.assertEqual(attempt(RECEIVER, token, 1),
                             [(3, list_body([(b"secret.txt", 6, False)]))])
            sender.stop()


class OldProtocolPeer(unittest.TestCase):
    """A peer that knows only the room's presence, public and private packets: it records
    what reaches it while two lanchat peers find each other and transfer a file."""

    @classmethod
    def setUpClass(cls):
        cls.network = mh.Network([SENDER, RECEIVER, OLD])

    @classmethod
    def tearDownClass(cls):
        cls.network.remove()

    def test_it_hears_one_hello_from_each_and_keeps_its_entry(self):
        with inside(OLD):
            old = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            old.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            old.bind((address(OLD), PORT))  # what is sent to it alone: the others' broadcasts
            # are the room's own packets and stay as they are
        heard = []
        stop = threading.Event()
        presence = mh.chat_packet(b"OldPeer", 0, b"", b"", face=0)

        def take_part():
            old.settimeout(0.2)
            next_presence = 0
            while not stop.is_set():
                if time.monotonic() >= next_presence:
                    old.sendto(presence, ("255.255.255.255", PORT))
                    next_presence = time.monotonic() + 0.25
                with contextlib.suppress(socket.timeout):
                    datagram, source = old.recvfrom(4096)
                    heard.append((source[0], datagram))

        worker = threading.Thread(target=take_part, daemon=True)
        worker.start()
        joined = "OldPeer" + mh.JOINED
        lists_old = lambda program: any(line.endswith(joined) for line in program.err)
        with tempfile.TemporaryDirectory() as folder:
            write(os.path.join(folder, "from", "a.txt"), b"abc")
            # The sender waits for the receiver, which starts once the sender has listed the
            # old peer and, having heard it twice, greeted it.
            sender = Program(SENDER, "send", "--to", address(RECEIVER),
                             os.path.join(folder, "from", "a.txt"))
            greeted = lambda: any(source == address(SENDER) and datagram[13] == HELLO
                                  for source, datagram in list(heard))
            self.assertTrue(wait_until(lambda: lists_old(sender) and greeted(), 5), sender.err)
            receiver = Program(RECEIVER, "receive", "--into", os.path.join(folder, "into"))
            self.assertEqual(sender.finish(), 0, sender.out + sender.err)
            self.assertTrue(wait_until(lambda: "done" in receiver.out and lists_old(receiver), 5),
                            receiver.out + receiver.err)
            time.sleep(1)  # more presences of the old peer after the transfer
            receiver.stop()
        stop.set()
        worker.join()
        old.close()

        from_peers = [(source, datagram) for source, datagram in heard
                      if source in (address(SENDER), address(RECEIVER))]
        kinds = sorted((source, datagram[13]) for source, datagram in from_peers
                       if datagram[13] != 0)
        self.assertEqual(kinds, [(address(SENDER), HELLO), (address(RECEIVER), HELLO)])
        for source, datagram in from_peers:
            self.assertEqual(datagram[:13], b"\x0cQTKPROVASIN1")
            nickname_length = struct.unpack("<i", datagram[16:20])[0]
            self.assertEqual(datagram[44:44 + nickname_length], f"T{source.rsplit('.', 1)[1]}".encode())
        for program in (sender, receiver):
            shown = "\n".join(program.err)
            self.assertEqual(shown.count(joined), 1, shown)
            self.assertNotIn("OldPeer" + mh.LEFT, shown)


if __name__ == "__main__":
    sys.exit(mh.main())
