"""A run of the game for the program tests: its output read through a pipe (or a terminal) line by
line as it comes, and waits that follow what it said."""
import os
import pty
import queue
import re
import subprocess
import sys
import threading
import time

# The cursor's control sequences that a console on a terminal writes around the text.
CONTROL_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class GameProcess:
    """One run of the program, its output read line by line as it comes; said holds what it said."""

    def __init__(self, command, env, cwd=None, name="the game", terminal=False):
        """With terminal, the run's standard streams are a terminal of its own (as a console
        program started from a shell has), whose control sequences are left out of what it said."""
        self.terminal = terminal
        if terminal:
            controller, device = pty.openpty()
            self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=device, stdout=device, stderr=device)
            os.close(device)
            self.output = os.fdopen(controller, "rb")
        else:
            self.process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT)
            self.output = self.process.stdout
        self.name = name
        self.lines = queue.Queue()
        self.said = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        try:
            for raw in iter(self.output.readline, b""):
                line = raw.decode("utf-8", "replace")
                if self.terminal:
                    line = CONTROL_SEQUENCE.sub("", line).replace("\r", "")
                self.lines.put(line.rstrip("\r\n"))
        except OSError:
            pass   # a terminal whose last writer has gone reads as an error, not as its end
        self.lines.put(None)

    def await_line(self, wanted, limit=None):
        """The first line that starts with wanted; fails when the run ends first or, with a limit,
        when that many seconds pass."""
        end = time.monotonic() + limit if limit is not None else None
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, end - time.monotonic()) if end is not None else None)
            except queue.Empty:
                fail("%s did not say %r within %d s:\n%s" % (self.name, wanted, limit, "\n".join(self.said[-40:])))
            if line is None:
                fail("%s ended (%s) before it said %r:\n%s" % (self.name, self.process.wait(), wanted,
                                                              "\n".join(self.said[-40:])))
            self.said.append(line)
            if line.startswith(wanted):
                return line

    def finish(self, limit=None):
        """Waits for the run to end (killing it and failing after limit seconds) and reads the rest of
        what it said; its exit code."""
        try:
            self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("%s still ran %d s after it was asked to end:\n%s" % (self.name, limit, "\n".join(self.said[-40:])))
        while True:
            line = self.lines.get()
            if line is None:
                return self.process.returncode
            self.said.append(line)
