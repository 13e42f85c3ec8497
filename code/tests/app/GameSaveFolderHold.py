#!/usr/bin/env python3
"""Two games on one save folder: while one runs, a second refuses to start and says why, naming the
folder as the player's system writes it; once the first is killed outright, a third starts at once
and ends normally.

usage: GameSaveFolderHold.py [--wine END_REQUEST] AQUASIM WORK

Runs the program headless (no display, no sound) with its save and settings folders under WORK; with
--wine, the Windows program under wine64 in a prefix of its own under WORK, asked to end by the
console's Ctrl+C that END_REQUEST (GameEndRequest.exe) runs in it: SIGINT does not reach a windowed
program under wine. Every wait follows what the programs said (their log lines, their exits), so a
loaded machine only makes it slower."""
import os
import pwd
import shutil
import signal
import subprocess
import sys

from GameProcess import GameProcess, fail, run_helper

REFUSAL = "Another game is running on the save folder "
# Start-up loads game.ini right after it holds the save folder.
PAST_THE_HOLD = "Loading:   /repo/config/game.ini"
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"


def main():
    arguments = sys.argv[1:]
    wine = bool(arguments) and arguments[0] == "--wine"
    if wine:
        if len(arguments) < 2:
            print(__doc__)
            return 2
        end_request = os.path.abspath(arguments[1])
        arguments = arguments[2:]
    if len(arguments) != 2:
        print(__doc__)
        return 2
    program, work = os.path.abspath(arguments[0]), os.path.abspath(arguments[1])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)   # the refusal's message box finds no display and returns at once
    env.update({"XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "SDL_VIDEODRIVER": "none", "SDL_AUDIODRIVER": "dummy"})
    command = [program]
    # The save folder the games share, as the player's system writes it: under wine the prefix's
    # "Saved Games" of the user it was made for, in Windows' separators.
    saves = os.path.join(work, "data", "org.aquasim.aquasim")
    if wine:
        user = os.environ.get("USER") or pwd.getpwuid(os.getuid()).pw_name
        saves = "C:\\users\\%s\\Saved Games\\org.aquasim.aquasim" % user
        env.update({"WINEPREFIX": os.path.join(work, "prefix"), "WINEDEBUG": "-all", "LC_ALL": "C.UTF-8",
                    "WINEDLLOVERRIDES": "winedbg.exe=d;mscoree=d;mshtml=d;winealsa.drv,winepulse.drv,wineoss.drv=d"})
        subprocess.run([WINE, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        command = [WINE, program]

    first = GameProcess(command, env, name="the first game")
    first.await_line(PAST_THE_HOLD)

    second = GameProcess(command, env, name="the second game")
    code = second.finish()
    if code != 1:
        fail("the second game ended with %d, not 1:\n%s" % (code, "\n".join(second.said)))
    refusal = [line for line in second.said if line.startswith(REFUSAL) and line.endswith(": this one does not start.")]
    if not refusal:
        fail("the second game did not say why it ended:\n" + "\n".join(second.said))
    if refusal[0] != REFUSAL + saves + ": this one does not start.":
        fail("the second game did not name the folder %s as the system writes it:\n%s" % (saves, refusal[0]))
    if any(line.startswith(PAST_THE_HOLD) for line in second.said):
        fail("the second game went on starting:\n" + "\n".join(second.said))
    if first.process.poll() is not None:
        fail("the first game ended (%d) beside the second" % first.process.returncode)
    print("second game refused: " + refusal[0])

    first.process.send_signal(signal.SIGKILL)
    first.finish()
    third = GameProcess(command, env, name="the game after the kill")
    third.await_line(PAST_THE_HOLD)
    if wine:
        status, said = run_helper([WINE, end_request, "ctrl-c"], env, "GameEndRequest.exe ctrl-c", 300)
        if status != 0:
            fail("the console's Ctrl+C did not reach the game after the kill:\n" + said)
    else:
        third.process.send_signal(signal.SIGINT)
    code = third.finish()
    if code != 0 or "---- Finished ----" not in third.said:
        fail("the game after the kill ended with %d:\n%s" % (code, "\n".join(third.said)))
    print("a killed game's hold is gone: the next game ran and ended normally")
    if wine:
        subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"], env=env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
