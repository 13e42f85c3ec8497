#!/usr/bin/env python3
"""The game on a virtual X display of its own, with a saved game whose tank it has open, ended as a
player's session ends it; each time the game ends within LIMIT seconds, its process gone, the save
folder's hold free, and the slot holds a whole save newer than the one it started from:

- display-lost: the X server stopped under the game (a session that ends, a remote display that
  drops): status 3, the broken connection named in the log;
- window-killed: another client kills the game's connection (xdotool windowkill): status 3;
- window-destroyed: another client destroys the game's window (xdotool windowclose): status 4;
- hangup: SIGHUP, as when the terminal it was started from closes: saved as on SIGTERM, status 0
  after the shutdown's banner;
- close-failing-save: the window's close while the save fails (a folder stands where the save
  writes its new profile): the game asks as at Quit; the answer (on a display without the box's
  fonts the box cannot be shown, which answers "Back to the game") leaves the game running, and
  SIGTERM then ends it with status 0 and the log's "not saved" line naming the cause.

usage: GameDisplayEnd.py AQUASIM WORK"""
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from GameProcess import GameProcess, fail

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from FrameCounter import FrameCounter  # noqa: E402

# The first frame loads the UI's own shaders; the tank reopened behind the start page is drawn once
# its glass loads. The frame that draws it first is the longest of the run (the software renderer
# builds its shaders for the glass then): the end is asked for once later frames have been shown,
# so that the time the end takes is measured, not that frame's.
FIRST_FRAME = "Loading:   /libkrt/shaders/ui-"
TANK_DRAWN = "Loading:   /repo/shaders/tankshader-glsl140.ysh:GLASS"
FRAMES_AFTER_TANK = 3
LIMIT = 20
START_LIMIT = 300
SAVE_FILES = ("profiles.json", "inventory.json", "tanks.json", "histories.json")


def read_json(path):
    """The game's JSON files, which may carry "#" comment lines and write nil as "<nil>"."""
    with open(path, encoding="utf-8") as f:
        text = "".join(line for line in f if not line.lstrip().startswith("#"))
    return json.loads(text.replace("<nil>", "null"))


class Display:
    """An Xvfb of its own; its number taken by the server itself (-displayfd)."""

    def __init__(self):
        read, write = os.pipe()
        self.log = tempfile.TemporaryFile()
        # Started under scripts/xvfb-run.sh's lock, as the other display entries start theirs: a
        # server that loses the race for a number removes the winner's lock file on its way out.
        with open(os.path.join(os.environ.get("TMPDIR", "/tmp"), "aquasim-xvfb.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write,), stdout=self.log, stderr=subprocess.STDOUT)
            os.close(write)
            number = b""
            while not number.endswith(b"\n"):
                chunk = os.read(read, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read)
        if not number.strip():
            fail("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(60)


def tool(display, *arguments):
    """xdotool on the display; its output."""
    env = dict(os.environ, DISPLAY=display.name)
    env.pop("XAUTHORITY", None)
    return subprocess.run(["xdotool"] + list(arguments), env=env, capture_output=True, text=True,
                          timeout=60).stdout.strip()


def game_window(display):
    """The game's window: its class names it, "KRT" and eight hex digits."""
    ids = tool(display, "search", "--name", "^KRT[0-9a-f]{8}$").split()
    if len(ids) != 1:
        fail("not one window of the game on %s: %r" % (display.name, ids))
    return ids[0]


def send_close(display, window):
    """The window manager's close (WM_DELETE_WINDOW), sent as a client message through Xlib."""
    import ctypes
    import ctypes.util
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = xlib.XOpenDisplay(display.name.encode())
    if not connection:
        fail("no connection to %s for the close" % display.name)
    event = Event()
    event.message.type = 33   # ClientMessage
    event.message.window = int(window)
    event.message.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(connection)
    xlib.XCloseDisplay(connection)


def await_frames(game, display, count):
    """Waits until the game's window has shown count frames from now on."""
    os.environ["DISPLAY"] = display.name
    counter = FrameCounter(game_window(display))
    try:
        end = time.monotonic() + START_LIMIT
        while counter.frames() < count:
            if game.process.poll() is not None:
                fail("the game ended (%s) before it showed its tank:\n%s" %
                     (game.process.returncode, "\n".join(game.said[-40:])))
            if time.monotonic() > end:
                fail("the game showed %d frames of its tank within %d s, not %d" %
                     (counter.frames(), START_LIMIT, count))
            counter.wait(0.1)
    finally:
        counter.close()   # before the display ends: Xlib would end this process with it


def seed(work, repo):
    """A saved game in slot 1: the new "easy" game as the data tree has it, its tank without a
    history yet, dated an hour back."""
    saves = os.path.join(work, "data", "org.aquasim.aquasim")
    shutil.rmtree(os.path.join(work, "data"), ignore_errors=True)
    slot = os.path.join(saves, "1")
    os.makedirs(slot)
    for name in ("profiles.json", "inventory.json", "tanks.json"):
        shutil.copy(os.path.join(repo, "db", "newgame-easy", name), slot)
    with open(os.path.join(slot, "histories.json"), "w", encoding="utf-8") as f:
        f.write("[]\n")
    past = time.time() - 3600
    for name in SAVE_FILES:
        os.utime(os.path.join(slot, name), (past, past))
    return saves, slot


def check_saved(what, saves, slot, started):
    """The slot's four files whole and written after the start; the hold free."""
    for name in SAVE_FILES:
        path = os.path.join(slot, name)
        if not os.path.exists(path):
            fail("%s: the save left no %s (%s)" % (what, name, sorted(os.listdir(slot))))
        if os.path.getmtime(path) < started:
            fail("%s: %s was not saved at the end" % (what, name))
        try:
            document = read_json(path)
        except ValueError as error:
            fail("%s: %s is not whole: %s" % (what, name, error))
    profile = read_json(os.path.join(slot, "profiles.json"))
    if "last_tankid" not in profile[0].get("settings", {}):
        fail("%s: the profile was not saved as at the end of a game (%r)" % (what, profile[0].get("settings")))
    free_hold(what, saves)


def free_hold(what, saves):
    with open(os.path.join(saves, "game.lock"), "a") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            fail("%s: the save folder's hold was not let go" % what)


def run(program, work, what, end, status, lines, failing_save=False):
    repo = os.path.join(os.path.dirname(os.path.dirname(program)), "repo")
    saves, slot = seed(work, repo)
    if failing_save:
        os.makedirs(os.path.join(slot, "profiles.json.tmp"))
    display = Display()
    env = {k: v for k, v in os.environ.items() if k not in ("XAUTHORITY", "WAYLAND_DISPLAY")}
    env.update({"DISPLAY": display.name, "XDG_DATA_HOME": os.path.join(work, "data"),
                "XDG_CONFIG_HOME": os.path.join(work, "config"), "SDL_AUDIODRIVER": "dummy"})
    game = GameProcess([program], env, name="the game (%s)" % what)
    try:
        started = time.time()
        game.await_line(FIRST_FRAME, START_LIMIT)
        game.await_line(TANK_DRAWN, START_LIMIT)
        await_frames(game, display, FRAMES_AFTER_TANK)
        ended_at = end(game, display)
        code = game.finish(LIMIT)
        took = time.monotonic() - ended_at
    finally:
        if game.process.poll() is None:
            game.process.kill()
        display.stop()
    last = "\n".join(game.said[-30:])
    if code != status:
        fail("%s: the game ended with status %s, not %d:\n%s" % (what, code, status, last))
    for line in lines:
        if not any(said.startswith(line) for said in game.said):
            fail("%s: the game did not say %r:\n%s" % (what, line, last))
    if failing_save:
        os.rmdir(os.path.join(slot, "profiles.json.tmp"))
        free_hold(what, saves)
    else:
        check_saved(what, saves, slot, started)
    print("%s: ended with status %d %.1f s after, %s" % (what, code, took,
                                                        "its hold free" if failing_save else "saved"), flush=True)


def stop_display(game, display):
    display.stop()
    return time.monotonic()


def kill_window(game, display):
    tool(display, "windowkill", game_window(display))
    return time.monotonic()


def destroy_window(game, display):
    tool(display, "windowclose", game_window(display))
    return time.monotonic()


def hang_up(game, display):
    game.process.send_signal(signal.SIGHUP)
    return time.monotonic()


def close_while_saves_fail(game, display):
    send_close(display, game_window(display))
    game.await_line("Quit: the player went back to the game, which was not saved", LIMIT)
    time.sleep(1)
    if game.process.poll() is not None:
        fail("the game ended after the player went back to it")
    game.process.send_signal(signal.SIGTERM)
    return time.monotonic()


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    program, work = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    saved = ["Saved the game in /saves/1/", "---- Finished ----"]
    run(program, work, "display-lost", stop_display, 3,
        ["Display: the connection to the X display :"] + saved)
    run(program, work, "window-killed", kill_window, 3, ["Display: the connection to the X display :"] + saved)
    run(program, work, "window-destroyed", destroy_window, 4,
        ["Display: another program destroyed the window 0x"] + saved)
    run(program, work, "hangup", hang_up, 0, saved)
    run(program, work, "close-failing-save", close_while_saves_fail, 0,
        ["The game could not be saved: a folder stands where the file ",
         "Shutdown: not saved, as the game ends on SIGTERM and the player cannot be asked: The game could not "
         "be saved: ", "---- Finished ----"], failing_save=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
