#!/usr/bin/python3
# GameEndToEndWine: the Windows program played under wine on the X display it is given
# (scripts/xvfb-run.sh), with the Linux run's driver (GameEndToEnd.py): the start page, a new game
# whose fish swim, quitting through the menu, the saves in the Windows user folder, a second run
# that reopens the tank and quits again.
#
# The program runs from a scratch folder laid out as it expects (<folder>/bin/aquasim.exe beside a
# copy of the data tree in <folder>/repo) in a wine prefix of the run's own, made afresh, with no
# sound device (the game runs silent). Wine draws the window's frame itself (no window manager):
# the client area, where the pictures and the UI places are, sits inside it.
#
# Usage: GameEndToEndWine.py PROGRAM.exe REPO WORK
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import GameEndToEnd as e2e  # noqa: E402
from GameEndToEnd import Failure, check, wait_until  # noqa: E402

CLIENT = (1280, 720)          # the window's client area at the registry's default size
PLAYER_NAME = "Mara Olund"


def wine_binary():
    found = shutil.which("wine64")
    return found if found else "/usr/lib/wine/wine64"


def prepare(program, repo, work):
    """The scratch folder: bin/aquasim.exe, repo/ (a copy: the game writes its image cache there),
    a fresh wine prefix that manages its windows itself, and the prefix's environment."""
    e2e.lay_out_game(program, repo, work, "aquasim.exe")
    out = os.path.join(work, "out")
    os.makedirs(out)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update({
        "HOME": os.path.join(work, "home"),
        "WINEPREFIX": os.path.join(work, "prefix"),
        "WINEDEBUG": "-all",
        # No debugger on a crash, no Mono or Gecko installers, no sound device: the game runs silent.
        "WINEDLLOVERRIDES": "winedbg.exe=d;mscoree=d;mshtml=d;winealsa.drv=d;winepulse.drv=d;wineoss.drv=d",
    })
    os.makedirs(env["HOME"])
    wine = wine_binary()
    subprocess.run([wine, "wineboot", "--init"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Without a window manager wine places the windows itself instead of waiting for a manager's
    # answer each time a window is shown or hidden.
    subprocess.run([wine, "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(work, "game"), env, out


def profile_folder(env):
    """The prefix's user profile (drive_c/users/<name>), the one that is not Public."""
    users = [p for p in glob.glob(os.path.join(env["WINEPREFIX"], "drive_c", "users", "*"))
             if os.path.basename(p) != "Public" and os.path.isdir(p)]
    if len(users) != 1:
        raise Failure("the prefix holds one user profile (%s)" % users)
    return users[0]


class WineProgram(e2e.Program):
    """One run of aquasim.exe under wine: its process (wine's loader, whose exit status is the
    program's), its standard output, its window's client area on the screen."""

    def __init__(self, folder, env, out, label):
        self.log_path = os.path.join(out, label + ".log")
        self.log = open(self.log_path, "w")
        self.env = env
        bin_folder = os.path.join(folder, "bin")
        self.process = subprocess.Popen([wine_binary(), os.path.join(bin_folder, "aquasim.exe")], cwd=bin_folder,
                                        env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None

    def text(self):
        """The log with Windows' line ends (standard output is in text mode there) made LF."""
        return super().text().replace("\r\n", "\n")

    def find_window(self, limit):
        """The game's top-level window (its class and title "KRT" and eight hex digits); its client
        area is the outer window less wine's frame: equal borders left, right and below, the
        caption above."""
        def found():
            if self.exited():
                raise Failure("the program ended before its window showed:\n" + self.text()[-4000:])
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KRT[0-9a-f]{8}$"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            ids = r.stdout.split()
            return ids[0] if ids else None
        wid = wait_until("the window", found, limit)
        geometry = dict(line.split("=", 1) for line in e2e.xdotool("getwindowgeometry", "--shell", wid).split())
        x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        if w == CLIENT[0] and h == CLIENT[1]:
            border = caption = 0
        else:
            border = (w - CLIENT[0]) // 2
            caption = h - CLIENT[1] - 2 * border
        check(border >= 0 and caption >= 0,
              "the window's outer size %d x %d holds a client area of %d x %d" % (w, h, CLIENT[0], CLIENT[1]))
        self.window = (x + border, y + border + caption, CLIENT[0], CLIENT[1])
        self.watch_frames(wid)
        return self.window

    def kill(self):
        super().kill()
        subprocess.run([os.path.join(os.path.dirname(wine_binary()), "wineserver"), "-k"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def quit_through_menu(run, pages, units, player):
    player.click(pages["overlay.ui"].centre(21, units))
    player.click(pages["overlay.ui"].centre(23, units))
    e2e.looks_like(run, "quit", units.box(21, 12.6, 43, 21.6), 60, "the quit page")
    player.click(pages["quit.ui"].centre(401, units))
    code = run.wait_exit(300)
    check(code == 0, "the program exits with 0 (%d)" % code)
    check("\n---- Finished ----\n" in run.text(), "the program prints ---- Finished ---- on its way out")


def run_first(run, pages, golden, out):
    window = run.find_window(600)
    units = e2e.UiUnits(window[2], window[3])
    player = e2e.Player(run, units)
    # The pointer where the reference pictures have it: at the centre of the window.
    player.move(units.W / 2, units.H / 2)
    start_menu = units.box(22, 7.2, 42, 20.6)
    shot = e2e.looks_like(run, "start", start_menu, 120, "the start page")
    shot.save(os.path.join(out, "1-start.png"))
    golden.compare("start", shot, [("the start menu", start_menu)], "start page")

    player.click(pages["start.ui"].centre(101, units))
    newgame_form = units.box(19, 6.4, 45, 27.8)
    shot = e2e.looks_like(run, "newgame", newgame_form, 60, "the new-game page")
    player.click(pages["newgame.ui"].centre(201, units))
    player.type(PLAYER_NAME)
    start_button = units.box(24, 10.6, 40, 12.8)
    greyed = shot.crop(start_button)
    wait_until("the name in the field", lambda: e2e.mean_difference(run.shot().crop(start_button), greyed,
               (0, 0, greyed.width, greyed.height))[0] > 10, 30, run)
    player.click(pages["newgame.ui"].centre(203, units))

    W, H = units.W, units.H
    water = units.box(0, 2.6, W, H - 2.2)
    wait_until("the tank filled", lambda: e2e.tank_shown(run, water), 180, run)
    one, two = wait_until("the camera at rest over swimming fish", lambda: e2e.swimming(run, water), 180, run)
    one.save(os.path.join(out, "2-tank-a.png"))
    two.save(os.path.join(out, "2-tank-b.png"))
    mean, moved = e2e.mean_difference(one, two, water)
    check(moved > e2e.SWIM_CHANGED, "the fish swim: %.4f of the water's pixels changed within a second" % moved)
    quit_through_menu(run, pages, units, player)


def check_saves(saves):
    for name in ("profiles.json", "inventory.json", "tanks.json"):
        check(os.path.isfile(os.path.join(saves, name)), "%s saved in the Windows user folder" % name)
    profile = e2e.saved(saves, "profiles.json")
    check(profile and profile[0].get("username") == PLAYER_NAME,
          "the saved profile holds the name typed (%r)" % (profile and profile[0].get("username")))
    last = profile[0].get("settings", {}).get("last_tankid")
    check(last == 1, "the saved profile names tank 1 as the last tank on screen (%r)" % last)
    tanks = e2e.saved(saves, "tanks.json")
    check(tanks and tanks[0].get("id") == 1, "the new game's tank 1 is saved")


def run_second(run, pages, out):
    window = run.find_window(600)
    units = e2e.UiUnits(window[2], window[3])
    player = e2e.Player(run, units)
    # The pointer off the menu, whose buttons light up under it.
    player.move(units.W / 2, 4.0)

    # The slot holds a game now: the start menu offers "Continue" (hidden in the first run), drawn
    # as its neighbour "Settings" is.
    def button(ident):
        x, y = pages["start.ui"].centre(ident, units)
        return units.box(x - 7, y - 0.9, x + 7, y + 0.9)

    def continue_shown():
        shot = run.shot()
        a = e2e.ImageStat.Stat(shot.crop(button(102))).mean
        b = e2e.ImageStat.Stat(shot.crop(button(103))).mean
        return max(abs(p - q) for p, q in zip(a, b)) < 16 and b[2] > b[0] + 40
    wait_until("the start page with Continue", continue_shown, 180, run)
    check(True, "the second run's start page offers Continue")
    player.click(pages["start.ui"].centre(102, units))
    water = units.box(0, 2.6, units.W, units.H - 2.2)
    wait_until("the tank filled", lambda: e2e.tank_shown(run, water), 180, run)
    wait_until("the swimming fish of the reopened tank", lambda: e2e.swimming(run, water), 180, run)
    check(True, "the saved tank reopens and its fish swim")
    run.shot(os.path.join(out, "3-reopened.png"))
    quit_through_menu(run, pages, units, player)


def main(argv):
    if len(argv) < 4:
        print("usage: GameEndToEndWine.py PROGRAM.exe REPO WORK")
        return 2
    program_file, repo, work = argv[1:4]
    started = time.monotonic()
    folder, env, out = prepare(program_file, repo, work)
    check(True, "a fresh wine prefix")
    golden = e2e.Golden(False, out)
    game_repo = os.path.join(folder, "repo")
    pages = {name: e2e.Page(game_repo, name) for name in ("start.ui", "newgame.ui", "overlay.ui", "quit.ui")}
    runs = []
    try:
        e2e.keys_without_repeat()
        saves = os.path.join(profile_folder(env), "Saved Games", e2e.APP_ID, "1")
        first = WineProgram(folder, env, out, "run1")
        runs.append(first)
        run_first(first, pages, golden, out)
        check_saves(saves)
        second = WineProgram(folder, env, out, "run2")
        runs.append(second)
        run_second(second, pages, out)
    except Failure as failure:
        e2e.report_failure(failure, runs, out)
        return 1
    finally:
        subprocess.run([os.path.join(os.path.dirname(wine_binary()), "wineserver"), "-k"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print("end to end under wine: passed in %.1f s" % (time.monotonic() - started), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
