"""A run of the game for the program tests: its output read through a pipe (or a terminal) line by
line as it comes, and waits that follow what it said."""
import os
import pty
import queue
import re
import select
import subprocess
import sys
import tempfile
import threading
import time

# The cursor's control sequences that a console on a terminal writes around the text.
CONTROL_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
# How long reading the rest of a run's output may take once the run has ended.
OUTPUT_END_LIMIT = 60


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
            self.output = controller
        else:
            self.process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT)
            self.output = self.process.stdout.fileno()
        self.name = name
        self.lines = queue.Queue()
        self.said = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        """Passes on each line as it comes until the output ends, or until the run has ended and
        what it wrote has been read: under wine the processes that a run starts in the prefix (its
        services, its desktop) inherit its output and may hold it open long after the run."""
        pending = b""
        ended_at = None
        while True:
            try:
                ready = select.select([self.output], [], [], 0.2)[0]
                chunk = os.read(self.output, 65536) if ready else None
            except OSError:
                chunk = b""   # a terminal whose last writer has gone reads as an error, not as its end
            if chunk == b"":
                break
            if chunk:
                pending += chunk
                *whole, pending = pending.split(b"\n")
                for raw in whole:
                    self.put(raw)
                ended_at = None
            elif self.process.poll() is not None:
                # What the run wrote before it ended is in the pipe by now: a second of quiet after
                # its end is the end of its output.
                if ended_at is None:
                    ended_at = time.monotonic()
                elif time.monotonic() - ended_at > 1:
                    break
        if pending:
            self.put(pending)
        self.lines.put(None)

    def put(self, raw):
        line = raw.decode("utf-8", "replace")
        if self.terminal:
            line = CONTROL_SEQUENCE.sub("", line).replace("\r", "")
        self.lines.put(line.rstrip("\r\n"))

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
                fail("%s ended (%s) before it said %r:\n%s" % (self.name, self.status_after_output(), wanted,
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
        end = time.monotonic() + OUTPUT_END_LIMIT
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, end - time.monotonic()))
            except queue.Empty:
                fail("%s ended (status %d), but the rest of its output was not read within %d s:\n%s" %
                     (self.name, self.process.returncode, OUTPUT_END_LIMIT, "\n".join(self.said[-40:])))
            if line is None:
                return self.process.returncode
            self.said.append(line)

    def status_after_output(self):
        """The exit code of a run whose output has ended, or a note that it still runs after
        OUTPUT_END_LIMIT seconds (it closed its output, or lost it, and went on)."""
        try:
            return self.process.wait(OUTPUT_END_LIMIT)
        except subprocess.TimeoutExpired:
            return "its output closed, but it still ran %d s later" % OUTPUT_END_LIMIT


def run_helper(command, env, what, limit):
    """Runs a helper program to its end; its exit code and what it said. Its output goes to a file,
    not a pipe: under wine the processes that a run starts in the prefix (its services, its desktop)
    inherit its output, and the end of a pipe comes only when they let go of it, which can be long
    after the helper has ended. Fails naming what when it still runs after limit seconds."""
    with tempfile.TemporaryFile() as output:
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT)
        try:
            process.wait(limit)
            ended = True
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            ended = False
        output.seek(0)
        said = output.read().decode("utf-8", "replace").replace("\r\n", "\n")
    if not ended:
        fail("%s did not end within %d s:\n%s" % (what, limit, said))
    return process.returncode, said
