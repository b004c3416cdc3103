"""What a host of the multi-host tests sends on its card, as the card hands it out: the ARP
requests it makes (whom it asks for) and the chat datagrams it sends by unicast (to whom, of
which kind). A packet socket in the host's namespace reads them, so nothing needs installing,
and the counts are those of the wire: a datagram to an address that never answers ARP does not
leave, its ARP requests do."""

import subprocess
import sys
import threading

# Prints, with the monotonic clock's time, "arp TARGET" for each ARP request and
# "udp DESTINATION KIND" for each unicast datagram to the chat port, sent through the card.
SNIFFER = r"""
import socket, sys, time
card = sys.argv[1]
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 23)
s.bind((card, 0))
print("ready", flush=True)
while True:
    frame, (_, protocol, direction, _, _) = s.recvfrom(65536)
    if direction != socket.PACKET_OUTGOING:
        continue
    if protocol == 0x0806 and frame[20:22] == b"\0\1":
        print(f"{time.monotonic():.3f} arp {socket.inet_ntoa(frame[38:42])}", flush=True)
    elif protocol == 0x0800 and frame[23] == 17 and frame[:6] != b"\xff" * 6:
        udp = 14 + (frame[14] & 15) * 4
        if int.from_bytes(frame[udp + 2:udp + 4], "big") == 6299 and len(frame) > udp + 8 + 13:
            print(f"{time.monotonic():.3f} udp {socket.inet_ntoa(frame[30:34])} "
                  f"{frame[udp + 8 + 13]}", flush=True)
"""


class Outgoing:
    """Watches a host's card from now on, until stop."""

    def __init__(self, namespace, card="eth0"):
        self.process = subprocess.Popen(["ip", "netns", "exec", namespace, sys.executable, "-c",
                                         SNIFFER, card], stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline() != "ready\n":
            raise RuntimeError(f"cannot watch {card} in {namespace}")
        self.seen = []  # (time, "arp", target, None) or (time, "udp", destination, kind)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            at, what, whom, *kind = line.split()
            with self.lock:
                self.seen.append((float(at), what, whom, int(kind[0]) if kind else None))

    def arp_requests(self, since=0.0, until=float("inf")):
        """The addresses asked for, one entry per request."""
        with self.lock:
            return [whom for at, what, whom, _ in self.seen
                    if what == "arp" and since <= at < until]

    def datagrams(self, since=0.0, until=float("inf")):
        """(time, destination, kind) of each unicast chat datagram."""
        with self.lock:
            return [(at, whom, kind) for at, what, whom, kind in self.seen
                    if what == "udp" and since <= at < until]

    def stop(self):
        self.process.terminate()
        self.process.wait()
