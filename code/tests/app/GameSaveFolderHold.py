#!/usr/bin/env python3
"""Two games on one save folder: while one runs, a second refuses to start and says why; once the
first is killed outright, a third starts at once and ends normally.

usage: GameSaveFolderHold.py AQUASIM WORK

Runs the program headless (no display, no sound) with its save and settings folders under WORK.
Every wait follows what the programs did (the lock the first one holds, their exits), so a loaded
machine only makes it slower."""
import errno
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import time

REFUSAL = "Another game is running on the save folder "


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def held_by_another(path):
    """True when some process holds the lock file; the probe lets it go at once."""
    try:
        fd = os.open(path, os.O_RDWR)
    except FileNotFoundError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return False
    except OSError as error:
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return True
        raise
    finally:
        os.close(fd)


def start(program, env, log):
    return subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)


def await_hold(game, lock, name):
    while not held_by_another(lock):
        if game.poll() is not None:
            fail("%s ended (%d) before it held the save folder" % (name, game.returncode))
        time.sleep(0.05)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, work = sys.argv[1], os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)   # the refusal's message box finds no display and returns at once
    env.update({"XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "SDL_VIDEODRIVER": "none", "SDL_AUDIODRIVER": "dummy"})
    lock = os.path.join(work, "data", "org.aquasim.aquasim", "game.lock")

    with open(os.path.join(work, "first.log"), "w") as log:
        first = start(program, env, log)
    await_hold(first, lock, "the first game")

    second = subprocess.run([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    said = second.stdout.decode("utf-8", "replace")
    if second.returncode != 1:
        fail("the second game ended with %d, not 1:\n%s" % (second.returncode, said))
    if REFUSAL + os.path.join(work, "data", "org.aquasim.aquasim") + ": this one does not start." not in said:
        fail("the second game did not say why it ended:\n" + said)
    if first.poll() is not None:
        fail("the first game ended (%d) beside the second" % first.returncode)
    print("second game refused: " + said.strip().splitlines()[-1])

    first.send_signal(signal.SIGKILL)
    first.wait()
    with open(os.path.join(work, "third.log"), "w") as log:
        third = start(program, env, log)
    await_hold(third, lock, "the game after the kill")
    third.send_signal(signal.SIGINT)
    third.wait()
    with open(os.path.join(work, "third.log")) as log:
        text = log.read()
    if third.returncode != 0 or "---- Finished ----" not in text:
        fail("the game after the kill ended with %d:\n%s" % (third.returncode, text))
    print("a killed game's hold is gone: the next game ran and ended normally")
    return 0


if __name__ == "__main__":
    sys.exit(main())
