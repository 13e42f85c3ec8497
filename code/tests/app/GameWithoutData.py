#!/usr/bin/env python3
"""The program copied alone into a folder of its own, as a player copies it to the desktop of a user
named beyond ASCII: it finds no data tree beside it, says so in its log with the folder it looked in
(whole, resolved, in the system's own separators, its names as they are) and what is missing there,
and ends with status 1 having started nothing; then the same beside an empty repo folder.

usage: GameWithoutData.py [--wine] AQUASIM WORK

Runs the program without sound, its save and settings folders under WORK, and without a display:
its warning box finds none and returns at once. With --wine, the Windows program under wine64 in a
prefix of its own under WORK, on the X display in DISPLAY when there is one: there the box must
show, alone, with the game waiting for it, and the player's Return (xdotool) closes it."""
import os
import shutil
import subprocess
import sys
import time

from GameProcess import GameProcess, fail

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
# Start-up loads the configuration as soon as it has found the data tree.
PAST_THE_CHECK = "Loading:   /repo/config/game.ini"
# The box's title; the game's own window is titled with its class name, "KRT" and eight digits.
BOX_TITLE = "^Aquasim$"
GAME_WINDOW_TITLE = "^KRT[0-9a-f]{8}$"


def windows(title):
    """The ids of the display's windows whose names match title."""
    found = subprocess.run(["xdotool", "search", "--name", title], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
    return found.stdout.decode().split()


def close_box(game, name):
    """Waits for the box while the game runs (failing after 300 s: a game that runs on without it),
    checks that no window of the game stands beside it and answers it with Return."""
    end = time.monotonic() + 300
    while not windows(BOX_TITLE):
        if game.process.poll() is not None:
            fail("the game with %s ended (%s) without showing its box" % (name, game.process.returncode))
        if time.monotonic() > end:
            game.process.kill()
            fail("the game with %s showed no box in 300 s" % name)
        time.sleep(0.2)
    if windows(GAME_WINDOW_TITLE):
        fail("the game with %s left its window open beside the box" % name)
    if game.process.poll() is not None:
        fail("the game with %s ended (%s) while its box was shown" % (name, game.process.returncode))
    box = windows(BOX_TITLE)[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", box, "key", "Return"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def main():
    arguments = sys.argv[1:]
    wine = bool(arguments) and arguments[0] == "--wine"
    if wine:
        arguments = arguments[1:]
    if len(arguments) != 2:
        print(__doc__)
        return 2
    program, work = os.path.abspath(arguments[0]), os.path.realpath(arguments[1])
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "Юрий")
    folder = os.path.join(home, "Рабочий стол")
    os.makedirs(folder)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)

    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    shown = wine and bool(env.get("DISPLAY"))
    if not shown:
        env.pop("DISPLAY", None)
    env.update({"XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "SDL_VIDEODRIVER": "none", "SDL_AUDIODRIVER": "dummy"})
    command = [copy]
    # The folder the program looks in, its own folder followed by "/../repo/", as the player's system
    # writes it.
    looked_in = home + "/repo/"
    if wine:
        env.update({"WINEPREFIX": os.path.join(work, "prefix"), "WINEDEBUG": "-all", "LC_ALL": "C.UTF-8",
                    "WINEDLLOVERRIDES": "winedbg.exe=d;mscoree=d;mshtml=d;winealsa.drv,winepulse.drv,wineoss.drv=d"})
        subprocess.run([WINE, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        command = [WINE, copy]
        looked_in = "Z:" + looked_in.replace("/", "\\")   # wine's drive of the host's root

    cases = [
        ("no repo folder", None, "The game's data was not found: there is no folder " + looked_in),
        ("an empty repo folder", os.path.join(home, "repo"),
         "The game's data was not found: there is no config/game.ini in " + looked_in),
    ]
    for name, repo, expected in cases:
        if repo:
            os.makedirs(repo)
        game = GameProcess(command, env, name="the game with " + name)
        if shown:
            close_box(game, name)
        # Ended by itself: a game that waited on a box or ran on would be stopped here.
        code = game.finish(300)
        said = "\n".join(game.said)
        if code != 1:
            fail("the game with %s ended with %s, not 1:\n%s" % (name, code, said))
        if "---- Startup ----" not in game.said:
            fail("the game with %s did not print its first line:\n%s" % (name, said))
        if expected not in game.said:
            fail("the game with %s did not say %r:\n%s" % (name, expected, said))
        if any(line.startswith(PAST_THE_CHECK) for line in game.said):
            fail("the game with %s went on starting:\n%s" % (name, said))
        print("%s%s: %s" % (name, ", the box shown and closed" if shown else "", expected))
    if wine:
        subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"], env=env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
