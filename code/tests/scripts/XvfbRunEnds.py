#!/usr/bin/env python3
"""The X server scripts/xvfb-run.sh starts ends with the script, however the script ends: when the
command it runs ends, and when the script itself is killed outright (SIGKILL, as CTest's timeout
ends an entry), which no trap of the script sees.

usage: XvfbRunEnds.py XVFB_RUN WORK

Each case runs the script in a session of its own with a command that says its display and then
waits on a pipe until the case lets it go; the server is the session's process named Xvfb."""
import os
import shutil
import signal
import subprocess
import sys
import time

SCREEN = "320x240x24"
# Seconds allowed for the script to start its server and for a server to end: a loaded machine
# makes them longer, and only a server that never ends fails.
START_LIMIT = 120
END_LIMIT = 120


def state(pid):
    """The process's state letter ("Z" for one that ended and waits to be reaped), or None when gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def running(pid):
    return state(pid) not in (None, "Z", "X")


def servers_of_session(session):
    """The pids of the session's processes named Xvfb that have not ended."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                name, rest = f.read().split(" (", 1)[1].rsplit(") ", 1)
        except (OSError, ValueError, IndexError):
            continue
        fields = rest.split()
        if name == "Xvfb" and int(fields[3]) == session and running(int(entry)):
            found.append(int(entry))
    return found


def wait_for(test, limit):
    end = time.monotonic() + limit
    while not test():
        if time.monotonic() > end:
            return False
        time.sleep(0.1)
    return True


def run_case(script, work, name, kill):
    """Runs the script with the waiting command; kill ends the script outright once the command
    runs, else the command is let go. Returns the case's failures."""
    os.makedirs(work)
    said, gate = os.path.join(work, "display"), os.path.join(work, "gate")
    os.mkfifo(gate)
    command = 'echo "$DISPLAY" >"%s.part" && mv "%s.part" "%s" && read line <"%s"' % (said, said, said, gate)
    wrapper = subprocess.Popen([script, SCREEN, "sh", "-c", command], start_new_session=True)
    server = None
    failures = []
    try:
        if not wait_for(lambda: os.path.exists(said) or wrapper.poll() is not None, START_LIMIT):
            return ["%s: the command did not start within %d s" % (name, START_LIMIT)]
        if not os.path.exists(said):
            return ["%s: the script ended with status %s before its command ran" % (name, wrapper.returncode)]
        with open(said) as f:
            display = f.read().strip()
        servers = servers_of_session(wrapper.pid)
        if len(servers) != 1:
            return ["%s: %d X servers run for display %s" % (name, len(servers), display)]
        server = servers[0]
        if kill:
            os.kill(wrapper.pid, signal.SIGKILL)
            wrapper.wait()
        with open(gate, "w") as f:   # lets the command go (after a kill, an orphan)
            f.write("go\n")
        if not kill:
            wrapper.wait()
        if not wait_for(lambda: not running(server), END_LIMIT):
            failures.append("%s: the X server of display %s (pid %d) still runs %d s after the script ended"
                            % (name, display, server, END_LIMIT))
        else:
            print("%s: the X server of display %s ended with the script" % (name, display))
    finally:
        if wrapper.poll() is None:
            wrapper.kill()
            wrapper.wait()
        if server and running(server):
            os.kill(server, signal.SIGTERM)
    return failures


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    script, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    failures = []
    for index, (name, kill) in enumerate([("the command ends", False), ("the script killed outright", True)]):
        failures += run_case(script, os.path.join(work, "case%d" % index), name, kill)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
