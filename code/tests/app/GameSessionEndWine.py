#!/usr/bin/python3
"""GameSessionEndWine: the windowed Windows game under wine on the X display it is given
(scripts/xvfb-run.sh). The program file is a windowed program (started from Explorer it opens no
console); its start and finish lines come through the pipe it was started with; and the end of the
user's session (WM_QUERYENDSESSION, WM_ENDSESSION) or the closing of its console (CTRL_CLOSE_EVENT,
after whose handlers the system ends the process) is answered with the save of a quit: the profile
holds "settings.last_tankid" when the process is gone.

The requests come from END_REQUEST (GameEndRequest.exe), which ends the game's process itself once
the game has answered, as the system would. A game that saved nothing, or only after its answer,
leaves a profile without "last_tankid".

Started from cmd with "start /wait" on wine's console (in a terminal of its own), the game, given
no output, attaches to that console: its start and finish lines and its log come there.

Then the console's Ctrl+C quits the game, and a Ctrl+Break and a Ctrl+C come while the save of
that quit is under way: HOOKS.exe, the game built with test hooks, holds the save at its first step
until a file appears while they are delivered. The game takes them, finishes that save whole and
ends with status 0 after its finish line.

Last, HOOKS.exe destroys its window without a close when END_REQUEST asks (nothing outside the
program can destroy it on Windows): the game, its display gone, saves as at quit, says why and ends
with status 4 within END_LIMIT seconds, no process of it left in the prefix (its hold on the save
folder ends with it).

usage: GameSessionEndWine.py PROGRAM.exe HOOKS.exe END_REQUEST.exe REPO WORK
The wine prefix is AQUASIM_WINEPREFIX (made when missing) or one under WORK."""
import fcntl
import glob
import json
import os
import shutil
import struct
import sys
import time

from GameProcess import GameProcess, fail, run_helper

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
# The UI's own shaders load when the first frame is drawn, after start-up: the game runs its frames.
FIRST_FRAME = "Loading:   /libkrt/shaders/ui-"
PLAYER_NAME = "Ann Session"
APP_ID = "org.aquasim.aquasim"
# What a save slot holds after a game that saved as at quit: the save's files and the game's hold.
SAVE_FILES = ("profiles.json", "inventory.json", "tanks.json", "histories.json")
SLOT_FILES = SAVE_FILES + ("game.lock",)
# How long the prefix is made in, and a request or the wine server's end may take, at most.
PREFIX_LIMIT = 300
REQUEST_LIMIT = 300
SERVER_END_LIMIT = 60
# How long the game may take to end once its window was destroyed; the status it ends with then.
END_LIMIT = 20
EXIT_WINDOW_DESTROYED = 4


def subsystem(path):
    """The subsystem field of a PE program file's optional header."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("%s is no PE program file" % path)
    return struct.unpack_from("<H", data, pe + 24 + 68)[0]


def read_json(path):
    """The game's JSON files, which may carry "#" comment lines and write nil as "<nil>"; None when
    the file is missing."""
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        text = "".join(line for line in f if not line.lstrip().startswith("#"))
    return json.loads(text.replace("<nil>", "null"))


def lay_out_game(program, repo, work):
    """A fresh WORK holding game/bin/aquasim.exe beside game/repo/ (a copy: the game writes its image
    cache there)."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "game", "bin"))
    shutil.copy2(program, os.path.join(work, "game", "bin", "aquasim.exe"))
    shutil.copytree(repo, os.path.join(work, "game", "repo"))


def prepare_prefix(env):
    """A prefix that places its windows itself (no window manager on the display), made once while
    other runs that share it wait."""
    prefix = env["WINEPREFIX"]
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        end = time.monotonic() + PREFIX_LIMIT
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > end:
                    fail("the prefix's lock %s.lock was still held after %d s" % (prefix, PREFIX_LIMIT))
                time.sleep(0.2)
        if not os.path.isfile(os.path.join(prefix, "system.reg")):
            for step in (["wineboot", "--init"],
                         ["reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"]):
                status, said = run_helper([WINE] + step, env, "wine " + step[0] + " making the prefix", PREFIX_LIMIT)
                if status != 0:
                    fail("wine %s making the prefix ended with status %d:\n%s" % (step[0], status, said))


def check_slot(slot, what):
    """The save slot after the game has ended: the save's four files, each whole JSON, and the game's
    hold beside them, nothing else (no temporary, set-aside file or journal, empty or not); the
    files' documents by name."""
    names = sorted(os.listdir(slot))
    extra = [name for name in names if name not in SLOT_FILES]
    if extra:
        fail("%s: the save slot holds more than the save: %s (all: %s)" % (what, extra, names))
    documents = {}
    for name in SAVE_FILES:
        try:
            documents[name] = read_json(os.path.join(slot, name))
        except ValueError as error:
            fail("%s: %s is not whole after the save: %s" % (what, name, error))
        if documents[name] is None:
            fail("%s: the save left no %s (%s)" % (what, name, names))
    return documents


def game_saves(env):
    """The game's folder in the prefix user's saved games."""
    users = [p for p in glob.glob(os.path.join(env["WINEPREFIX"], "drive_c", "users", "*"))
             if os.path.basename(p) != "Public" and os.path.isdir(p)]
    if len(users) != 1:
        fail("the prefix holds one user profile (%s)" % users)
    return os.path.join(users[0], "Saved Games", APP_ID)


def seed(saves, repo):
    """A saved game in slot 1: the new "easy" game as the data tree has it, with a name and no
    histories yet. Its profile has no "last_tankid" yet: only the save of a quit writes one."""
    shutil.rmtree(saves, ignore_errors=True)
    slot = os.path.join(saves, "1")
    os.makedirs(slot)
    template = os.path.join(repo, "db", "newgame-easy")
    for name in ("inventory.json", "tanks.json"):
        shutil.copy(os.path.join(template, name), slot)
    profile = read_json(os.path.join(template, "profiles.json"))
    profile[0]["username"] = PLAYER_NAME
    if "last_tankid" in profile[0].get("settings", {}):
        fail("the new game's profile already names a last tank")
    with open(os.path.join(slot, "profiles.json"), "w", encoding="utf-8") as f:
        json.dump(profile, f)
    with open(os.path.join(slot, "histories.json"), "w", encoding="utf-8") as f:
        f.write("[]")   # a save is its four files: the tank has no history yet
    return slot


def end_by(what, folder, repo, env, end_request):
    saves = game_saves(env)
    slot = seed(saves, repo)
    bin_folder = os.path.join(folder, "bin")
    game = GameProcess([WINE, os.path.join(bin_folder, "aquasim.exe")], env, cwd=bin_folder)
    try:
        game.await_line(FIRST_FRAME, 300)
        said = request(end_request, what, env)
        if what == "session" and "WM_QUERYENDSESSION answered TRUE" not in said:
            fail("the game does not let the session end:\n" + said)
        game.finish(120)
    finally:
        if game.process.poll() is None:
            game.process.kill()
    for line in ("---- Startup ----", "---- Finished ----"):
        if line not in game.said:
            fail("%s: %r did not come through the pipe:\n%s" % (what, line, "\n".join(game.said[-40:])))
    profile = check_slot(slot, what)["profiles.json"]
    if not profile or profile[0].get("username") != PLAYER_NAME:
        fail("%s: the saved profile is not the player's (%r)" % (what, profile))
    # The tank on screen, the new game's tank 1 reopened behind the start page, or 0.
    last = profile[0].get("settings", {}).get("last_tankid")
    if last not in (0, 1):
        fail("%s: the profile was not saved as at quit before the process ended (last_tankid %r)" % (what, last))
    shutil.rmtree(saves, ignore_errors=True)
    print("%s: %s; the save of a quit was written before the process ended" %
          (what, said.strip().replace("\n", "; ")), flush=True)


def start_wait(folder, program, repo, env, end_request):
    """The game started from cmd with "start /wait" on a console (wine's on a terminal): given no
    output of its own, it attaches to that console, where its start and finish lines and its log
    come; the console's Ctrl+C quits it."""
    saves = game_saves(env)
    slot = seed(saves, repo)
    bin_folder = os.path.join(folder, "bin")
    shutil.copy2(program, os.path.join(bin_folder, "aquasim.exe"))
    game = GameProcess([WINE, "cmd", "/c", "start", "/wait", "aquasim.exe"], env, cwd=bin_folder, terminal=True)
    try:
        game.await_line(FIRST_FRAME, 300)
        request(end_request, "ctrl-c", env, game)
        status = game.finish(120)
    finally:
        if game.process.poll() is None:
            game.process.kill()
    last = "\n".join(game.said[-40:])
    for line in ("---- Startup ----", "---- Finished ----"):
        if line not in game.said:
            fail("start /wait: %r did not come to the console:\n%s" % (line, last))
    # The log's last lines, from the shutdown, come before the finish line.
    if not any(line.startswith("Unloading: ") for line in game.said[game.said.index("---- Startup ----"):
                                                                   game.said.index("---- Finished ----")]):
        fail("start /wait: the shutdown's log did not come to the console:\n" + last)
    if status != 0:
        fail("start /wait: the game ended with status %d:\n%s" % (status, last))
    check_slot(slot, "start /wait")
    shutil.rmtree(saves, ignore_errors=True)
    print("start /wait: the start and finish lines and the log came to the console; status 0", flush=True)


def request(end_request, what, env, game=None):
    """Delivers one request through END_REQUEST; what it said. When it could not be, a game given
    that has ended is named as the cause."""
    status, said = run_helper([WINE, end_request, what], env, "GameEndRequest.exe " + what, REQUEST_LIMIT)
    if status != 0:
        if game and game.process.poll() is not None:
            fail("%s: the game had ended (status %d):\n%s\n%s" %
                 (what, game.finish(), said, "\n".join(game.said[-40:])))
        fail("%s: the request was not delivered (%d):\n%s" % (what, status, said))
    return said


def set_autosave(folder, seconds):
    """The game.ini of the copied data tree with this autosave period."""
    path = os.path.join(folder, "repo", "config", "game.ini")
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    lines = ["autosave_seconds = %d" % seconds if line.strip().startswith("autosave_seconds") else line
             for line in lines]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def breaks_during_save(folder, held, repo, env, end_request, work):
    """The save of a quit (the console's Ctrl+C) held at its first step while a Ctrl+Break and a
    Ctrl+C come: the game finishes that save, says its finish line and ends with status 0."""
    saves = game_saves(env)
    slot = seed(saves, repo)
    bin_folder = os.path.join(folder, "bin")
    shutil.copy2(held, os.path.join(bin_folder, "aquasim.exe"))
    # Only the quit's save is held: no autosave comes first however slowly the game starts.
    set_autosave(folder, 86400)
    release = os.path.join(work, "save-release")
    if os.path.exists(release):
        os.remove(release)
    env = dict(env, AQUASIM_SAVE_HOLD="Z:" + release.replace("/", "\\"))
    game = GameProcess([WINE, os.path.join(bin_folder, "aquasim.exe")], env, cwd=bin_folder)
    try:
        game.await_line(FIRST_FRAME, 300)
        request(end_request, "ctrl-c", env)
        step = game.await_line("Save step: ", 300)
        for what in ("ctrl-break", "ctrl-c"):
            request(end_request, what, env, game)
        with open(release, "w"):
            pass
        status = game.finish(120)
    finally:
        if game.process.poll() is None:
            game.process.kill()
    if "---- Finished ----" not in game.said:
        fail("a Ctrl+Break or Ctrl+C during the save of a quit ended the game (%s) after %r:\n%s" %
             (game.process.returncode, step, "\n".join(game.said[-40:])))
    if status != 0:
        fail("the game ended with status %d after a Ctrl+Break and a Ctrl+C during its save" % status)
    profile = check_slot(slot, "ctrl-break and ctrl-c during the save of a quit")["profiles.json"]
    if not profile or profile[0].get("username") != PLAYER_NAME:
        fail("the saved profile is not the player's (%r)" % (profile,))
    if profile[0].get("settings", {}).get("last_tankid") not in (0, 1):
        fail("the profile was not saved as at quit (%r)" % profile[0].get("settings"))
    shutil.rmtree(saves, ignore_errors=True)
    print("ctrl-break and ctrl-c during the save of a quit: the game finished the save whole and ended "
          "with status 0", flush=True)


def window_destroyed(folder, hooks, repo, env, end_request):
    """The game's window destroyed without a close (HOOKS.exe destroys it on request): the game saves
    without its display, says why, and ends with status 4 within END_LIMIT seconds, no process of it
    left."""
    saves = game_saves(env)
    slot = seed(saves, repo)
    bin_folder = os.path.join(folder, "bin")
    shutil.copy2(hooks, os.path.join(bin_folder, "aquasim.exe"))
    game = GameProcess([WINE, os.path.join(bin_folder, "aquasim.exe")], env, cwd=bin_folder)
    try:
        game.await_line(FIRST_FRAME, 300)
        request(end_request, "destroy-window", env, game)
        asked = time.monotonic()
        game.await_line("Test hook: DestroyWindow", END_LIMIT)
        status = game.finish(END_LIMIT)
        took = time.monotonic() - asked
    finally:
        if game.process.poll() is None:
            game.process.kill()
    last = "\n".join(game.said[-40:])
    if status != EXIT_WINDOW_DESTROYED:
        fail("window destroyed: the game ended with status %d, not %d:\n%s" % (status, EXIT_WINDOW_DESTROYED, last))
    for line in ("Display: the window was destroyed without being asked to close; the game saves and ends "
                 "without it", "Saved the game in /saves/1/", "---- Finished ----"):
        if line not in game.said:
            fail("window destroyed: the game did not say %r:\n%s" % (line, last))
    status, said = run_helper([WINE, end_request, "running"], env, "GameEndRequest.exe running", REQUEST_LIMIT)
    if "0 aquasim.exe running" not in said:
        fail("window destroyed: a process of the game is left:\n" + said)
    profile = check_slot(slot, "window destroyed")["profiles.json"]
    if not profile or profile[0].get("settings", {}).get("last_tankid") not in (0, 1):
        fail("window destroyed: the profile was not saved as at quit (%r)" % (profile,))
    shutil.rmtree(saves, ignore_errors=True)
    print("window destroyed without a close: saved, status %d %.1f s after the request, no process left" %
          (EXIT_WINDOW_DESTROYED, took), flush=True)


def main(argv):
    if len(argv) != 6:
        print(__doc__)
        return 2
    program, hooks, end_request, repo, work = (os.path.abspath(a) for a in argv[1:6])
    kind = subsystem(program)
    if kind != IMAGE_SUBSYSTEM_WINDOWS_GUI:
        fail("aquasim.exe is no windowed program: it opens a console of its own (subsystem %d)" % kind)
    print("aquasim.exe is a windowed program (subsystem %d): no console of its own" % kind, flush=True)

    lay_out_game(program, repo, work)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update({
        "WINEPREFIX": os.environ.get("AQUASIM_WINEPREFIX") or os.path.join(work, "prefix"),
        "WINEDEBUG": "-all",
        "LC_ALL": "C.UTF-8",
        # No debugger on a crash, no Mono or Gecko installers, no sound device: the game runs silent.
        "WINEDLLOVERRIDES": "winedbg.exe=d;mscoree=d;mshtml=d;winealsa.drv=d;winepulse.drv=d;wineoss.drv=d",
    })
    prepare_prefix(env)
    try:
        for what in ("session", "console-close"):
            end_by(what, os.path.join(work, "game"), repo, env, end_request)
        start_wait(os.path.join(work, "game"), program, repo, env, end_request)
        breaks_during_save(os.path.join(work, "game"), hooks, repo, env, end_request, work)
        window_destroyed(os.path.join(work, "game"), hooks, repo, env, end_request)
    finally:
        # The prefix's wine server holds this run's display.
        run_helper([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"], env, "wineserver -k", SERVER_END_LIMIT)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
