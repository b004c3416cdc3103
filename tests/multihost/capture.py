"""Every frame a host's card passes, both ways, as the card hands it out or takes it in: what a
listener on the link could record. A packet socket in the host's namespace reads them, so
nothing needs installing."""

import socket
import subprocess
import sys
import threading

# Prints each frame as "TIME HEX", TIME from the monotonic clock, which all processes share.
SNIFFER = r"""
import socket, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 23)
s.bind((sys.argv[1], 0))
print("ready", flush=True)
while True:
    frame = s.recv(65536)
    print(f"{time.monotonic():.3f} {frame.hex()}", flush=True)
"""

CHAT_PORT = 6299


class Capture:
    """Records a host's card from now on, until stop."""

    def __init__(self, namespace, card="eth0"):
        self.process = subprocess.Popen(["ip", "netns", "exec", namespace, sys.executable, "-c",
                                         SNIFFER, card], stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline() != "ready\n":
            raise RuntimeError(f"cannot record {card} in {namespace}")
        self.frames = []  # (time, frame)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            at, frame = line.split()
            with self.lock:
                self.frames.append((float(at), bytes.fromhex(frame)))

    def raw(self, since=0.0):
        """The frames recorded since the time, whole."""
        with self.lock:
            return [frame for at, frame in self.frames if at >= since]

    def chat_datagrams(self, since=0.0):
        """(time, source, destination, payload) of each datagram to the chat port."""
        with self.lock:
            frames = [(at, frame) for at, frame in self.frames if at >= since]
        datagrams = []
        for at, frame in frames:
            if frame[12:14] != b"\x08\x00" or frame[23] != socket.IPPROTO_UDP:
                continue
            udp = 14 + (frame[14] & 15) * 4
            if int.from_bytes(frame[udp + 2:udp + 4], "big") != CHAT_PORT:
                continue
            length = int.from_bytes(frame[udp + 4:udp + 6], "big")
            datagrams.append((at, socket.inet_ntoa(frame[26:30]), socket.inet_ntoa(frame[30:34]),
                              frame[udp + 8:udp + length]))
        return datagrams

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()
