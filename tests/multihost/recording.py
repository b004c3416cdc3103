"""A Python script run in a host's namespace that prints "ready" once it is set up, then one
record a line, and the records kept as they come."""

import subprocess
import sys
import threading


class Recording:
    """Runs the script with the arguments in the namespace until stop; keeps what parse makes
    of each line it prints."""

    def __init__(self, namespace, script, arguments, parse):
        self.process = subprocess.Popen(["ip", "netns", "exec", namespace, sys.executable, "-c",
                                         script, *arguments], stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline() != "ready\n":
            raise RuntimeError(f"a recording in {namespace} did not start")
        self.parse = parse
        self.lock = threading.Lock()
        self.kept = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            record = self.parse(line.split())
            with self.lock:
                self.kept.append(record)

    def records(self):
        with self.lock:
            return list(self.kept)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
