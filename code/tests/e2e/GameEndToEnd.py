#!/usr/bin/python3
# GameEndToEnd: plays the whole program as a player would on the X display it is given (scripts/xvfb-run.sh).
# Four runs on one profile: a new game played, a second run that continues it, a run killed in
# the middle of play (SIGKILL) and one that continues after the kill.
#
# The program runs from a scratch folder laid out as it expects (<folder>/bin/aquasim beside a copy
# of the data tree in <folder>/repo), with a scratch home and XDG folders, so the window has the
# registry's default size. Input goes through xdotool at pixel places computed from the UI units
# the pages state in their head comments; screenshots come from ImageMagick's import and are
# compared with the committed pictures in screens/ region by region. Every wait is on a condition
# (a log line, a file, the screen), and its limit counts the frames the game drew (FrameCounter.py)
# as well as seconds, so a slow build or a loaded machine only makes the run take longer. Every
# input waits until frames begun after it were drawn, so none meets a game that has not seen the
# one before.
#
# Usage: GameEndToEnd.py PROGRAM REPO WORK [--rewrite]
#   --rewrite (or AQUASIM_REWRITE_GOLDEN=1) writes the reference pictures anew: look at them before
#   committing them.
import html
import json
import os
import re
import shutil
import subprocess
import sys
import time

from PIL import Image, ImageChops, ImageStat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from FrameCounter import FrameCounter  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCREENS = os.path.join(HERE, "screens")
APP_ID = "org.aquasim.aquasim"
PICTURE_SCALE = 4            # reference pictures are kept at a quarter of the window's size
STILL_TOLERANCE = 12         # per channel, on the reduced pictures: llvmpipe's rounding, not a change
# The game caps a frame's time at 0.1 s: when frames come slower than ten a second, each advances
# the game's clock by 0.1 s. A wait of t seconds therefore also waits for 10 t frames, which is the
# same game time on any machine.
FRAMES_A_SECOND = 10
SEEN = 3                     # frames after an input, the last begun after the game read it
# The game (and Windows) takes a press within half a second and 2 pixels of the one before it for
# a double click; a single press in the same place waits a little longer than that.
DOUBLE_CLICK_SECONDS = 0.5
DOUBLE_CLICK_PIXELS = 2
STALL = 300                  # s without a single frame: the game is stuck, however loaded the machine
STILL_OUTLIERS = 0.002       # share of pixels of a still region allowed beyond the tolerance
SWIM_MEAN_TOLERANCE = 10     # per channel: the mean colour of a region where fish swim
SWIM_SPREAD_TOLERANCE = 10   # per channel: its standard deviation
SWIM_CHANGED = 0.0005       # share of the water's pixels that change visibly in a second of swimming
SWIM_REST = 3.0              # mean difference of the water within a second once the camera rests
FLAKE_PIXELS = 100           # flake-coloured pixels that ten flakes of 0.25 to 0.75 cm make at least
GROUND_TOP = 6.0             # cm: the gravel's relief stays below this height
PLANT = 1006                 # the new game's first hornwort
FOOD = 1012                  # the new game's flakes in the container


class Failure(Exception):
    pass


STARTED = time.monotonic()


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok (%5.1f s): %s" % (time.monotonic() - STARTED, message), flush=True)


def wait_until(what, test, limit, run=None):
    """Polls test() until it gives a true value (returned). Gives up once limit seconds have passed
    and, given a run whose window shows, its window has also drawn FRAMES_A_SECOND frames a second
    of the limit since the wait began."""
    start = time.monotonic()
    first = run.drawn() if run else 0
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() - start > limit:
            if run is None:
                raise Failure("timed out after %d s waiting for %s" % (limit, what))
            drawn = run.drawn() - first
            if drawn >= FRAMES_A_SECOND * limit:
                raise Failure("timed out after %d s and %d frames waiting for %s"
                              % (time.monotonic() - start, drawn, what))
        if run:
            if run.exited():
                raise Failure("the program ended while waiting for %s:\n%s" % (what, run.text()[-4000:]))
            run.drawn()
            run.counter.wait(0.1)
        else:
            time.sleep(0.1)


def read_json(path):
    """The game's JSON files, which may carry "#" comment lines."""
    with open(path, encoding="utf-8") as f:
        text = "".join(line for line in f if not line.lstrip().startswith("#"))
    return json.loads(text)


# UI places ----------------------------------------------------------------------------------------

class Page:
    """The places a UI document states in its head comment: "(id N) ... centre (X, Y)" in UI units,
    X and Y possibly written in terms of W and H, the UI width and height."""

    PLACE = re.compile(r"\(id (\d+)\).*?centre \(([^,()]+), ([^()]+)\)")

    def __init__(self, repo, name):
        self.centres = {}
        with open(os.path.join(repo, "ui", name), encoding="utf-8") as f:
            for line in f:
                if not line.startswith("//"):
                    break
                m = self.PLACE.search(line)
                if m:
                    self.centres[int(m.group(1))] = (m.group(2).strip(), m.group(3).strip())
        if not self.centres:
            raise Failure("no places stated in " + name)
        self.name = name

    def centre(self, ident, units):
        if ident not in self.centres:
            raise Failure("%s states no place for id %d" % (self.name, ident))
        x, y = self.centres[ident]
        return units.evaluate(x), units.evaluate(y)


class UiUnits:
    """The game's UI units for a window: u = min(width / 64, height / 36) pixels, origin bottom left."""

    TERM = re.compile(r"^\s*(?:([WH])\s*(?:/\s*([0-9.]+))?\s*(?:([+-])\s*([0-9.]+))?|([0-9.]+))\s*$")

    def __init__(self, width, height):
        self.width_px, self.height_px = width, height
        self.unit = min(width / 64.0, height / 36.0)
        self.W, self.H = width / self.unit, height / self.unit

    def evaluate(self, text):
        m = self.TERM.match(text)
        if not m:
            raise Failure("cannot read the place " + text)
        if m.group(5):
            return float(m.group(5))
        value = self.W if m.group(1) == "W" else self.H
        if m.group(2):
            value /= float(m.group(2))
        if m.group(3):
            value += float(m.group(4)) * (1 if m.group(3) == "+" else -1)
        return value

    def pixel(self, x, y):
        return int(round(x * self.unit)), int(round(self.height_px - y * self.unit))

    def box(self, x0, y0, x1, y1):
        """A UI-unit rectangle as a pixel box (left, top, right, bottom)."""
        left, bottom = self.pixel(x0, y0)
        right, top = self.pixel(x1, y1)
        return left, top, right, bottom


# The screen ---------------------------------------------------------------------------------------

def xdotool(*arguments):
    return subprocess.run(["xdotool"] + [str(a) for a in arguments], check=True,
                          stdout=subprocess.PIPE, text=True).stdout


def screenshot(window, path=None):
    """The window's pixels from the root window."""
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True, stdout=subprocess.PIPE).stdout
    from io import BytesIO
    image = Image.open(BytesIO(shot)).convert("RGB")
    x, y, w, h = window
    image = image.crop((x, y, x + w, y + h))
    if path:
        image.save(path)
    return image


def reduced(image):
    return image.resize((image.width // PICTURE_SCALE, image.height // PICTURE_SCALE), Image.BOX)


def scaled_box(box):
    """A pixel box on the reduced picture, shrunk to the reduced pixels wholly inside it."""
    n = PICTURE_SCALE
    left, top, right, bottom = box
    return -(-left // n), -(-top // n), right // n, bottom // n


def still_difference(a, b, box):
    """Share of pixels in box (reduced coordinates) where some channel differs beyond the tolerance,
    and the largest channel difference."""
    diff = ImageChops.difference(a.crop(box), b.crop(box))
    pixels = diff.getdata()
    worst = 0
    beyond = 0
    for p in pixels:
        m = max(p)
        worst = max(worst, m)
        if m > STILL_TOLERANCE:
            beyond += 1
    return beyond / max(1, len(pixels)), worst


def mean_difference(a, b, box):
    """Mean per-channel difference inside box, and the share of pixels that changed visibly."""
    diff = ImageChops.difference(a.crop(box), b.crop(box)).convert("L")
    changed = sum(1 for p in diff.getdata() if p > 24)
    return ImageStat.Stat(diff).mean[0], changed / max(1, diff.width * diff.height)


class Golden:
    """The committed reference pictures (reduced), or their rewrite."""

    def __init__(self, rewrite, out):
        self.rewrite = rewrite
        self.out = out

    def compare(self, name, image, still_boxes, what):
        small = reduced(image)
        small.save(os.path.join(self.out, name + ".png"))
        path = os.path.join(SCREENS, name + ".png")
        if self.rewrite:
            os.makedirs(SCREENS, exist_ok=True)
            small.save(path)
            print("rewrote", path, flush=True)
            return
        if not os.path.exists(path):
            raise Failure("no reference picture " + path)
        golden = Image.open(path).convert("RGB")
        check(golden.size == small.size, "%s: the picture has the reference's size" % name)
        for label, box in still_boxes:
            share, worst = still_difference(small, golden, scaled_box(box))
            check(share <= STILL_OUTLIERS,
                  "%s: %s matches the reference (%.4f of its pixels beyond %d, largest %d)"
                  % (what, label, share, STILL_TOLERANCE, worst))


    def statistics(self, name, image, box, what):
        """A region where fish swim: its mean colour and spread per channel against the reference."""
        if self.rewrite:
            return
        golden = Image.open(os.path.join(SCREENS, name + ".png")).convert("RGB")
        box = scaled_box(box)
        ours, theirs = ImageStat.Stat(reduced(image).crop(box)), ImageStat.Stat(golden.crop(box))
        mean = max(abs(a - b) for a, b in zip(ours.mean, theirs.mean))
        spread = max(abs(a - b) for a, b in zip(ours.stddev, theirs.stddev))
        check(mean <= SWIM_MEAN_TOLERANCE and spread <= SWIM_SPREAD_TOLERANCE,
              "%s: %s agrees with the reference in colour (mean off by %.1f, spread by %.1f)"
              % (name, what, mean, spread))


def tank_shown(run, box):
    """The tank drawn in place of the idle water (deep blue): the region is no longer mostly blue."""
    r, g, b = ImageStat.Stat(run.shot().crop(box)).mean
    return b - max(r, g) < 60


def swimming(run, box):
    """Two screenshots a second of game time apart when they differ a little inside box (fish, not
    the camera)."""
    one = run.shot()
    run.pass_time(1.0)
    two = run.shot()
    mean, moved = mean_difference(one, two, box)
    return (one, two) if mean < SWIM_REST and moved > SWIM_CHANGED else None


def flake_coloured(p):
    """The flakes' dark brown in the tank's light: red over green, hardly any blue."""
    r, g, b = p
    return r > 60 and 0.4 * r < g < 0.9 * r and b < 0.3 * g


def flakes_seen(before, after, box):
    """Pixels in box that took the flakes' colour: the flakes near the surface."""
    a = before.crop(box).getdata()
    b = after.crop(box).getdata()
    n = sum(1 for p, q in zip(a, b) if flake_coloured(q) and not flake_coloured(p))
    return n if n >= FLAKE_PIXELS else 0


# The program --------------------------------------------------------------------------------------

class Program:
    """One run of the game: its process, its standard output gathered in a file, its window."""

    def __init__(self, folder, env, out, label):
        self.log_path = os.path.join(out, label + ".log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([os.path.join(folder, "bin", "aquasim")], cwd=os.path.join(folder, "bin"),
                                        env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None
        self.counter = None

    def text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_for_text(self, pattern, limit, after=0):
        return wait_until("%r in the log" % pattern, lambda: self.text().find(pattern, after) >= 0, limit, self)

    def watch_frames(self, wid):
        """Counts the frames drawn in the window found from now on."""
        self.wid = wid
        self.counter = FrameCounter(wid)
        self.last_frame = (0, time.monotonic())

    def drawn(self):
        """The frames the window has drawn since it was found. Fails when none came for STALL
        seconds."""
        n = self.counter.frames()
        now = time.monotonic()
        if n != self.last_frame[0]:
            self.last_frame = (n, now)
        elif now - self.last_frame[1] > STALL:
            raise Failure("the game drew no frame for %d s" % STALL)
        return n

    def wait_frames(self, n):
        """Waits until the window has drawn n frames counted after this call, or the program has
        ended: the input may have been the one that ends it (the quit page's button), and a wait
        for what the input should have done tells an early end."""
        goal = self.counter.mark() + n
        while self.drawn() < goal:
            if self.exited():
                return
            self.counter.wait(0.05)

    def pass_time(self, seconds):
        """Waits for seconds of the game's time: at least as long, and FRAMES_A_SECOND frames each."""
        end = time.monotonic() + seconds
        self.wait_frames(int(round(FRAMES_A_SECOND * seconds)))
        rest = end - time.monotonic()
        if rest > 0:
            time.sleep(rest)

    def exited(self):
        return self.process.poll() is not None

    def find_window(self, limit):
        last = {}

        def found():
            if self.exited():
                raise Failure("the program ended before its window showed:\n" + self.text()[-4000:])
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            last["stderr"] = r.stderr.strip()
            ids = r.stdout.split()
            return ids[0] if ids else None
        try:
            wid = wait_until("the window", found, limit)
        except Failure as failure:
            # Tells a window never mapped from a display the search could not reach.
            r = subprocess.run(["xdotool", "search", "--pid", str(self.process.pid)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            raise Failure("%s (DISPLAY=%s; the search's last errors: %r; windows of the process, mapped or not: %r)"
                          % (failure, os.environ.get("DISPLAY"), last.get("stderr", ""), r.stdout.strip()))
        geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", wid).split())
        self.window = (int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
        self.watch_frames(wid)
        return self.window

    def shot(self, path=None):
        return screenshot(self.window, path)

    def wait_exit(self, limit):
        try:
            code = self.process.wait(limit)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %d s" % limit)
        text = self.text()
        for word in ("AddressSanitizer", "LeakSanitizer", "runtime error"):
            if word in text:
                raise Failure("the sanitizers reported an error (%s)" % word)
        return code

    def kill(self):
        if not self.exited():
            self.process.kill()
            self.process.wait()


class Player:
    """Mouse and keyboard through xdotool, at UI places of the program's window. Every input is
    followed by SEEN frames of the program counted after it, so that the next one meets a page that
    has taken it in, however fast or slow the build draws."""

    def __init__(self, program, units):
        self.program = program
        self.units = units
        self.last_press = None   # (x, y, time) by when the game had read the last single press

    def press(self):
        """Presses the first button where the pointer is. Meant as a single press, it never meets the
        last one as a double click, however fast the game reads them: in the same place it is sent
        more than the pairing time after the frames that showed the last one read."""
        where = dict(line.split("=", 1) for line in xdotool("getmouselocation", "--shell").split())
        x, y = int(where["X"]), int(where["Y"])
        if self.last_press:
            lx, ly, read_by = self.last_press
            if abs(x - lx) <= DOUBLE_CLICK_PIXELS and abs(y - ly) <= DOUBLE_CLICK_PIXELS:
                rest = read_by + DOUBLE_CLICK_SECONDS + 0.1 - time.monotonic()
                if rest > 0:
                    time.sleep(rest)
        xdotool("mousedown", 1)
        self.frames()
        self.last_press = (x, y, time.monotonic())

    def at(self, x, y):
        px, py = self.units.pixel(x, y)
        wx, wy = self.program.window[0], self.program.window[1]
        return wx + px, wy + py

    def frames(self, n=SEEN):
        """Waits until the window has drawn n frames after the input sent before this call. xdotool
        returns once the server has the input; a frame counted after that may have been under way
        before, but the one after it began later and read the input (the third leaves room for
        the frames the server may still hold when the count is taken)."""
        self.program.wait_frames(n)

    def move(self, x, y, frames=SEEN):
        sx, sy = self.at(x, y)
        xdotool("mousemove", "--sync", sx, sy)
        self.frames(frames)

    def click(self, place):
        """Presses and releases the first button at place, each step in frames of its own (a
        widget sees the mouse over it, then the button down, then up)."""
        self.move(*place)
        self.press()
        xdotool("mouseup", 1)
        self.frames()

    def click_and_see(self, place, box, what, limit=30):
        """Clicks at place and waits until box (pixels) changes visibly."""
        before = self.program.shot()
        self.click(place)
        wait_until(what, lambda: mean_difference(self.program.shot(), before, box)[0] > 8, limit, self.program)

    def drag(self, start, end, steps=8):
        """Presses at start, moves to end in steps and releases, each step in frames of its own."""
        self.move(*start)
        self.press()
        for i in range(1, steps + 1):
            t = i / steps
            self.move(start[0] + (end[0] - start[0]) * t, start[1] + (end[1] - start[1]) * t)
        xdotool("mouseup", 1)
        self.frames()

    def type(self, text):
        """Types text; the keys wait in the game's queue, however many frames they take."""
        xdotool("type", "--delay", 20, text)
        self.frames()

    def double_click(self):
        """Two clicks where the pointer is, as fast as xdotool sends them: the game takes two
        presses for a double click when they were pressed within half a second of each other (by
        the display server's times), however many frames it takes to read them."""
        xdotool("click", "--repeat", 2, "--delay", 1, 1)
        self.frames()
        self.last_press = None   # the press after a double click starts afresh

    def key(self, name):
        xdotool("key", name)
        self.frames()


# The run ------------------------------------------------------------------------------------------

def lay_out_game(program, repo, work, name):
    """A fresh scratch folder holding game/bin/<name> (the program) beside game/repo/ (a copy: the
    game writes its image cache there)."""
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(os.path.join(work, "game", "bin"))
    target = os.path.join(work, "game", "bin", name)
    try:
        os.link(program, target)
    except OSError:
        shutil.copy2(program, target)
    shutil.copytree(repo, os.path.join(work, "game", "repo"), symlinks=False)


def prepare(program, repo, work):
    """The scratch folder: bin/aquasim, repo/, home."""
    lay_out_game(program, repo, work, "aquasim")
    home = os.path.join(work, "home")
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_STATE_HOME": os.path.join(home, "state"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "SDL_AUDIODRIVER": "dummy",
    })
    env.pop("SDL_VIDEODRIVER", None)
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        os.makedirs(env[key], mode=0o700)
    out = os.path.join(work, "out")
    os.makedirs(out)
    saves = os.path.join(env["XDG_DATA_HOME"], APP_ID, "1")
    return os.path.join(work, "game"), env, out, saves


def saved(saves, name):
    path = os.path.join(saves, name)
    return read_json(path) if os.path.exists(path) else None


def item(inventory, ident):
    for entry in inventory:
        if entry.get("id") == ident:
            return entry
    raise Failure("no item %d in the saved inventory" % ident)


def settle(run, box, what, limit, quiet=2.0):
    """Waits until two screenshots half a second apart agree inside box (mean difference below
    quiet): loading done and the camera come to rest. Returns the last screenshot."""
    last = [run.shot()]

    def rested():
        run.pass_time(0.5)
        shot = run.shot()
        mean, _ = mean_difference(shot, last[0], box)
        last[0] = shot
        return shot if mean < quiet else None
    return wait_until(what, rested, limit, run)


def looks_like(run, golden_name, box, limit, what):
    """Waits until the screen's box matches the reference picture within the still tolerance."""
    path = os.path.join(SCREENS, golden_name + ".png")
    if not os.path.exists(path):
        # No reference yet (a rewrite): something drawn there, then at rest.
        wait_until(what, lambda: max(ImageStat.Stat(run.shot().crop(box)).mean) > 40, limit, run)
        return settle(run, box, what, limit)
    reference = Image.open(path).convert("RGB")

    def matches():
        shot = run.shot()
        share, _ = still_difference(reduced(shot), reference, scaled_box(box))
        return shot if share <= STILL_OUTLIERS else None
    return wait_until(what, matches, limit, run)


class Console:
    """The script console (F10): a panel sliding up from the window's bottom, its input line a dark
    band 5 units high across the window under a 1-unit title strip; the field takes the text once
    clicked. The click goes below 0.5 units, under any page's bar along the bottom, as soon as the
    sliding band covers that strip (its top is then well above it)."""

    def __init__(self, run, player):
        self.run = run
        self.player = player
        self.strip = player.units.box(0.5, 0.1, player.units.W - 0.5, 0.4)
        self.closed = None

    def band_over_strip(self):
        """The strip under 0.5 units grey (the band's colour) where it was not: the room below the
        tank and the editor's bar are coloured, so a camera still on its way cannot pass for it."""
        shot = self.run.shot()
        mean = ImageStat.Stat(shot.crop(self.strip)).mean
        return max(mean) - min(mean) < 8 and mean_difference(shot, self.closed, self.strip)[0] > 10

    def open(self):
        self.closed = self.run.shot()
        self.player.key("F10")
        wait_until("the console open", self.band_over_strip, 30, self.run)
        self.player.click((self.player.units.W * 0.7, 0.25))

    def close(self):
        """F10 again: the panel slides away over some fifty frames and its log view goes at once,
        leaving the mouse and the keyboard to the pages at once. Waits until the band has left the
        strip: a slow build slides it for seconds, and the next open must see the page without it."""
        opened = self.run.shot()
        self.player.key("F10")
        wait_until("the console closed",
                   lambda: mean_difference(self.run.shot(), opened, self.strip)[0] > 10, 30, self.run)

    def enter(self, line, expect=None, limit=20):
        before = len(self.run.text())
        self.player.type(line)
        self.player.key("Return")
        self.run.wait_for_text("> " + line, limit, before)
        if expect is None:
            return None
        pattern = re.compile(expect)
        return wait_until("%r after the console line" % expect,
                          lambda: pattern.search(self.run.text(), before), limit, self.run)


def accept_first_quest(run, pages, units, player, out):
    """A new game offers its first quest half a minute of game time in (four times the speed makes
    it pass sooner): the open quests page shows it with "Accept", a click accepts it and the offer
    goes. Leaves the page closed and the game at normal speed."""
    accept = pages["overlay.ui"].centre(35, units)
    button = units.box(accept[0] - 2.5, accept[1] - 0.8, accept[0] + 2.5, accept[1] + 0.8)
    player.click(pages["overlay.ui"].centre(34, units))
    player.move(units.W / 2, units.H / 2)
    empty = run.shot()
    player.click(pages["overlay.ui"].centre(14, units))
    player.move(units.W / 2, units.H / 2)
    wait_until("the first quest offered on the quests page",
               lambda: mean_difference(run.shot(), empty, button)[0] > 10, 240, run)
    player.click(pages["overlay.ui"].centre(12, units))
    player.move(units.W / 2, units.H / 2)
    shown = run.shot(os.path.join(out, "quest-offered.png"))
    check(True, "the new game offers its first quest with Accept")
    player.click(accept)
    player.move(units.W / 2, units.H / 2)
    wait_until("the offer gone from the quests page",
               lambda: mean_difference(run.shot(), shown, button)[0] > 10, 30, run)
    run.shot(os.path.join(out, "quest-accepted.png"))
    check(True, "a click on Accept takes the quest: the offer leaves the quests page")
    player.click(pages["overlay.ui"].centre(34, units))
    player.move(units.W / 2, units.H / 2)


def check_quest_saved(profile):
    """The accepted quest in the saves: done by the feed that followed, with its reward and the
    status its script wrote; the next quest offered."""
    quests = profile.get("quests", {})
    check(1 in quests.get("completed", []), "the saved profile lists the first quest as done (%s)" % quests)
    check(quests.get("1", {}).get("status") == "Your fish have eaten.",
          "the saved quest data holds its script's status (%s)" % quests.get("1"))
    check(profile.get("xp", 0) >= 60, "the quest's experience is saved (%s)" % profile.get("xp"))
    check(profile.get("level") == 2, "the level it reached is saved (%s)" % profile.get("level"))
    check(2 in quests.get("available", []), "the next quest is offered in the saves")


# The messages of one event ---------------------------------------------------------------------------

# What the first quest's end sends in one frame, in this order, once the player's experience is
# within its points of level 2: the messages pass the message line in turn.
QUEST_MESSAGES = ("Experience points gained: 60", "You advanced to level 2", "Income acquired: 10 \u20ac",
                  "Quest completed: First meal", "New quest available: Fresh water")
TOPPED_UP = 100               # points given before the quest: 150 end level 1, the quest gives 60
READ = 1.0                    # s a message is seen at the least: long enough to read it
# A message stays 2.5 to 5 s by the wall's clock as the game counts it: each frame adds the time
# since the one before, a second at the most (a longer stall counts as one). The line changes only
# with a frame, so a message can be seen HOLD_MOST seconds times the longest frame's (when it is
# over a second), and frames' times more: the frame that ends it and the ones around it.
HOLD_MOST = 5.0
FRAMES_AROUND = 3


def near_the_next_level(run, player):
    """The console gives the player TOPPED_UP points, so that the quest's points raise the level."""
    console = Console(run, player)
    console.open()
    console.enter("game.NotifyAddExperience(%d)" % TOPPED_UP)
    found = console.enter('println("profile " ~ game.profile.level ~ " " ~ game.profile.xp)', r"profile (\d+) (\d+)\n")
    console.close()
    check((found.group(1), found.group(2)) == ("1", str(TOPPED_UP)),
          "the player is at level 1 with %s points (level %s)" % (found.group(2), found.group(1)))


def message_line(units):
    """The message line over the room below the tank, on the reduced pictures."""
    return scaled_box(units.box(26.5, 0.5, units.W - 0.5, 2.5))


def blank(line):
    """The line without text: the room's dark colour alone."""
    return max(ImageStat.Stat(line).stddev) < 4


def rewrite_messages(run, units, out):
    """The reference pictures of the messages: the last pictures the line shows, one after the other,
    before it clears."""
    box = message_line(units)
    states = []

    def cleared():
        line = reduced(run.shot()).crop(box)
        whole = (0, 0, line.width, line.height)
        if blank(line):
            return bool(states)
        if not states or still_difference(line, states[-1], whole)[0] > STILL_OUTLIERS:
            states.append(line)
        return False
    wait_until("the message line cleared", cleared, 120, run)
    if len(states) < len(QUEST_MESSAGES):
        raise Failure("the line showed %d pictures, fewer than the messages" % len(states))
    states = states[-len(QUEST_MESSAGES):]
    sheet = Image.new("RGB", (states[0].width, states[0].height * len(states)))
    for i, line in enumerate(states):
        sheet.paste(line, (0, i * line.height))
    os.makedirs(SCREENS, exist_ok=True)
    sheet.save(os.path.join(SCREENS, "messages.png"))
    sheet.save(os.path.join(out, "messages.png"))
    print("rewrote", os.path.join(SCREENS, "messages.png"), flush=True)


def messages_in_turn(run, units, golden, out):
    """The messages of one event pass the message line one at a time, in the order they came, none
    passed over, each there long enough to be read. The line is looked at as often as screenshots
    come and matched against the reference pictures (screens/messages.png: one line a message, with
    the count of those still waiting after it). The line counts real time, not the game's (capped
    at 0.1 s a frame), so each message stays its seconds however fast or slowly the game draws.
    Each bound is on what the game did, whatever the machine's speed: a message was seen too long
    when it was seen longer than its seconds (HOLD_MOST) at the frames' pace seen meanwhile (the
    longest frame, by the X server's clock) and a screenshot's time more (a message is seen when
    its shot began, and timed when the shot is done); it went too soon when the looks that did not
    show it, before and after, came less than READ apart."""
    if golden.rewrite:
        return rewrite_messages(run, units, out)
    box = message_line(units)
    sheet = Image.open(os.path.join(SCREENS, "messages.png")).convert("RGB")
    height = sheet.height // len(QUEST_MESSAGES)
    references = [sheet.crop((0, i * height, sheet.width, (i + 1) * height)) for i in range(len(QUEST_MESSAGES))]
    whole = (0, 0, sheet.width, height)
    check((box[2] - box[0], box[3] - box[1]) == (sheet.width, height), "the messages' pictures fit the message line")
    # Every look: (s before its screenshot, s once it was read, frames counted then, message shown or
    # None), from the start of this check, which stands first as a look that showed none.
    now = time.monotonic()
    looks = [(now, now, run.drawn(), None)]
    # Per message in the order seen: [index, its first look, its last look] (indices into looks).
    seen = []

    def look():
        started = time.monotonic()
        line = reduced(run.shot()).crop(box)
        shown = [i for i, r in enumerate(references) if still_difference(line, r, whole)[0] <= STILL_OUTLIERS]
        looks.append((started, time.monotonic(), run.drawn(), shown[0] if shown else None))
        if shown:
            if seen and seen[-1][0] == shown[0]:
                seen[-1][2] = len(looks) - 1
            else:
                seen.append([shown[0], len(looks) - 1, len(looks) - 1])
                line.save(os.path.join(out, "3-message-%d.png" % (shown[0] + 1)))
        return seen

    def held(sighting):
        _, first, last = sighting
        return "seen for %.1f s and %d frames in %d screenshots" % (
            looks[last][1] - looks[first][1], looks[last][2] - looks[first][2], last - first + 1)

    def bounds(sighting):
        """The longest a message seen so and followed by a look without it may have been seen, and
        the longest it can have been there at all; with the longest frame and screenshot seen."""
        _, first, last = sighting
        before, after = looks[first - 1], looks[last + 1]
        frame = run.counter.longest_interval(max(before[2] - 1, 0), after[2])
        shot = max(looks[i][1] - looks[i][0] for i in range(first, last + 1))
        most = HOLD_MOST * max(1.0, frame) + FRAMES_AROUND * frame + shot
        return most, after[1] - before[0], frame, shot
    for k, text in enumerate(QUEST_MESSAGES):
        wait_until("%r on the message line" % text, lambda: look() and seen[-1][0] >= k, 30, run)
        order = [QUEST_MESSAGES[s[0]] for s in seen]
        check([s[0] for s in seen] == list(range(k + 1)), "the message line shows %r in its turn (%s)"
              % (text, " / ".join(order)))
        if k > 0:
            gone = seen[-2]
            most, there, frame, shot = bounds(gone)
            check(there >= READ, "%r stayed until the next (%s; %.1f s between the looks without it)"
                  % (QUEST_MESSAGES[k - 1], held(gone), there))
            seconds = looks[gone[2]][1] - looks[gone[1]][1]
            check(seconds <= most, "%r gave way to the next in its seconds of real time (%s; at most %.1f s with"
                  " frames of up to %.1f s and screenshots of up to %.1f s)"
                  % (QUEST_MESSAGES[k - 1], held(gone), most, frame, shot))
    wait_until("the last message read", lambda: look() and looks[seen[-1][2]][1] - looks[seen[-1][1]][1] >= READ,
               30, run)
    check(len(seen) == len(QUEST_MESSAGES), "%r stays after the others (%s)" % (QUEST_MESSAGES[-1], held(seen[-1])))


def log_lists_messages(run, pages, units, player, out):
    """The menu's "Game log" opens the log page, which lists the profile's log from the top: its
    newest lines are the event's messages, newest first, each dated."""
    panel = units.box(0.5, 3, 30.5, 21)
    player.click(pages["overlay.ui"].centre(21, units))
    player.click_and_see(pages["overlay.ui"].centre(24, units), panel, "the game log page")
    player.move(units.W / 2, units.H / 2)
    run.shot(os.path.join(out, "3-game-log.png"))
    console = Console(run, player)
    console.open()
    lines = " ~ \" | \" ~ ".join("game.profile.log[%d]" % (i + 1) for i in range(len(QUEST_MESSAGES)))
    found = console.enter('println("log page: " ~ %s)' % lines, r"(?m)^log page: (.*)$")
    console.close()
    newest = [html.unescape(line) for line in found.group(1).split(" | ")]
    dated = re.compile(r"^Week \d+, Day \d+, \d\d:\d\d:\d\d \u2014 (.*)$")
    texts = [dated.match(line).group(1) if dated.match(line) else None for line in newest]
    check(texts == list(reversed(QUEST_MESSAGES)),
          "the game log page lists the messages, newest first, each dated:\n  %s" % "\n  ".join(newest))
    player.click(pages["overlay.ui"].centre(21, units))
    player.click_and_see(pages["overlay.ui"].centre(24, units), panel, "the game log page closed")


# Settings and the quit page's way back --------------------------------------------------------------

SETTING_KEY = "display_bioname"   # "Show the biological names": off in a new game
SETTING_ID = 304


def toggle_strips(units):
    """The right ends of the "Show the biological names" toggle and of "Soft shadows in the water"
    (on in a new game), where no text reaches: a selected toggle's box is drawn four times as
    bright."""
    return units.box(38.5, 18.3, 43.5, 19.5), units.box(38.5, 24.9, 43.5, 26.1)


def toggle_shown_on(run, units):
    """The names toggle drawn as its selected neighbour is."""
    shot = run.shot()
    ours, on = (ImageStat.Stat(shot.crop(box)).mean for box in toggle_strips(units))
    return max(abs(a - b) for a, b in zip(ours, on)) < 12


def quit_back_and_settings(run, pages, units, player):
    """From the quit page, "Back" returns to the tank view it was opened from; then the start page's
    settings: one click on "Show the biological names" turns it on and the button shows it at once;
    Escape leaves them for the start page; back to the tank, and to the quit page again for the
    run's end."""
    W, H = units.W, units.H
    care_bar = units.box(0.8, 0.8, 25.4, 2.2)
    player.click_and_see(pages["quit.ui"].centre(402, units), care_bar, "the tank view after the quit page's Back")
    check(True, "the quit page's Back returns to the tank view it came from")
    player.click(pages["overlay.ui"].centre(21, units))   # menu
    menu = units.box(24.5, 7.6, 39.5, 20)
    player.click_and_see(pages["overlay.ui"].centre(22, units), menu, "the start page")
    settings_panel = units.box(18.5, 7, 45.5, 27.5)
    player.click_and_see(pages["start.ui"].centre(103, units), settings_panel, "the settings page")
    settle(run, settings_panel, "the settings page at rest", 30, quiet=1.0)
    check(not toggle_shown_on(run, units), "a new game shows the biological names off")
    player.click(pages["settings.ui"].centre(SETTING_ID, units))
    wait_until("the names toggle shown on", lambda: toggle_shown_on(run, units), 10, run)
    check(True, "one click on the biological names turns the toggle on, shown at once")
    run.shot(os.path.join(os.path.dirname(run.log_path), "7-settings.png"))
    before = run.shot()
    player.key("Escape")
    wait_until("the start page after Escape", lambda: mean_difference(run.shot(), before, settings_panel)[0] > 8, 30, run)
    check(True, "Escape on the settings page returns to the start page, as its Back does")
    player.click_and_see(pages["start.ui"].centre(102, units), care_bar, "the tank view again")
    player.click(pages["overlay.ui"].centre(21, units))
    quit_panel = units.box(21, 12.6, 43, 21.6)
    player.click_and_see(pages["overlay.ui"].centre(23, units), quit_panel, "the quit page again")


def setting_read_back(run, pages, units, player, saves):
    """After the restart the profile still holds the setting, and the settings page shows it on."""
    profile = saved(saves, "profiles.json")
    value = profile[0].get("settings", {}).get(SETTING_KEY)
    check(value == 1, "the saved profile holds the biological names on (%r)" % value)
    settings_panel = units.box(18.5, 7, 45.5, 27.5)
    player.click_and_see(pages["start.ui"].centre(103, units), settings_panel, "the settings page")
    wait_until("the names toggle shown on after the restart", lambda: toggle_shown_on(run, units), 30, run)
    check(True, "the settings page shows the biological names on after the restart")
    player.click_and_see(pages["settings.ui"].centre(308, units), settings_panel, "the start page")


# Typing beyond ASCII and putting an item in by a double click ------------------------------------

PLAYER_NAME = "Mara \u00d6lund"   # typed through a key the layout lacks, as xdotool binds one
PLACED = 1007                     # the new game's second hornwort: put away, then double-clicked back


def bind_keysyms(*names):
    """Binds each keysym to a keycode that holds nothing, for good: xdotool types a character the
    layout lacks by binding a keycode for a moment, and a slow program may read the key after the
    binding is gone again. A bound key types only text (it has no place on the keyboard)."""
    import ctypes
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("no X display to bind keys on")
    low, high = ctypes.c_int(), ctypes.c_int()
    x11.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
    for name in names:
        per = ctypes.c_int()
        table = x11.XGetKeyboardMapping(display, low.value, high.value - low.value + 1, ctypes.byref(per))
        spare = next((c for c in range(high.value, low.value - 1, -1)
                      if all(table[(c - low.value) * per.value + j] == 0 for j in range(per.value))), None)
        x11.XFree(table)
        if spare is None:
            raise Failure("no free keycode for %s" % name)
        sym = x11.XStringToKeysym(name.encode())
        pair = (ctypes.c_ulong * 2)(sym, sym)
        x11.XChangeKeyboardMapping(display, spare, 2, pair, 1)
        x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def keys_without_repeat():
    """Turns the display's key repeat off: on a loaded machine xdotool may hold a key down longer
    than the repeat delay between its press and its release, and the game would read the letter
    twice."""
    import ctypes
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("no X display to set the keyboard of")
    x11.XAutoRepeatOff(display)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def check_name_saved(profile):
    """The name reaches the field whole; the field keeps letters from 128 up as character
    references, which the UI's fonts draw."""
    name = profile[0].get("username") if profile else None
    check(name is not None and html.unescape(name) == PLAYER_NAME,
          "the new profile holds the name typed, \"\u00d6\" included (%r)" % name)


def put_away_and_double_click(run, pages, player, units, out, base_inventory):
    """In the editor: the second hornwort selected and sent "To the container" takes its selection
    along; undone it stands where it stood, redone it is in the container again; a double click on
    its icon puts it back, standing on the gravel where there is room."""
    console = Console(run, player)
    console.open()
    console.enter("game.SelectActor(%d)" % PLACED)
    console.close()
    player.click(pages["editor.ui"].centre(604, units))
    console.open()
    console.enter('println("location " ~ game.FindInventoryItem(%d).location)' % PLACED, r"location container")
    console.enter('println("selected " ~ (game.selectedactor = nil))', r"selected true")
    console.close()
    check(True, "the item sent to the container took its selection along")
    run.shot(os.path.join(out, "5-put-away.png"))
    where = ('println("%s " ~ game.FindInventoryItem({0}).location ~ " " ~ game.FindInventoryItem({0}).position.x ~ " " ~ '
             'game.FindInventoryItem({0}).position.y)').format(PLACED)
    answer = r"%s (\w+) ([-0-9.e]+) ([-0-9.e]+)"
    player.click(pages["editor.ui"].centre(602, units))
    console.open()
    found = console.enter(where % "undone", answer % "undone")
    console.close()
    stood = item(base_inventory, PLACED)["position"]
    x, y = float(found.group(2)), float(found.group(3))
    check(found.group(1) == "tank" and abs(x - stood["x"]) < 1e-3 and abs(y - stood["y"]) < 1e-3,
          "undo takes the item out of the container to where it stood (%s at %g, %g)" % (found.group(1), x, y))
    player.click(pages["editor.ui"].centre(603, units))
    console.open()
    found = console.enter(where % "redone", r"redone (\w+)")   # no position in the container
    console.close()
    check(found.group(1) == "container", "redo puts it in the container again (%s)" % found.group(1))
    # Its icon: the container's items in the inventory's order.
    icons = [e["id"] for e in base_inventory if e.get("location") == "container" or e.get("id") == PLACED]
    index = icons.index(PLACED)
    icon = (0.5 + 2.0 + index * 4.4, 3.5)
    player.move(*icon)
    player.double_click()
    console.open()
    found = console.enter('println("placed " ~ game.FindInventoryItem(%d).location ~ " " ~ '
                          'game.FindInventoryItem(%d).position.x ~ " " ~ game.FindInventoryItem(%d).position.y ~ " " ~ '
                          'game.FindInventoryItem(%d).position.z)' % (PLACED, PLACED, PLACED, PLACED),
                          r"placed (\w+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)")
    console.close()
    x, y, z = float(found.group(2)), float(found.group(3)), float(found.group(4))
    check(found.group(1) == "tank", "the double-clicked item is in the tank")
    check(abs(x) + abs(y) > 1.0, "it is not at the tank's origin (%g, %g)" % (x, y))
    check(0.5 < z <= GROUND_TOP, "it stands on the gravel (z %.2f cm)" % z)
    run.shot(os.path.join(out, "5-double-clicked.png"))
    dose_from_container(run, player, out, base_inventory)


CONDITIONER = 1013                # the new game's mineral conditioner in the container
HEATER = 1003                     # the new game's heater, on the left side glass
GLASS = 30.0                      # cm: the tank's side panes stand at x = -30 and 30


def drag_against_the_glass(run, player, out):
    """The heater dragged from the left side glass towards the middle stays in the tank, on its side
    pane at the farthest, in front of the backdrop and above the gravel."""
    console = Console(run, player)
    overlay = 'Ui("/repo/ui/overlay.ui")'
    place = 'println("heater at " ~ %s.contextx ~ " " ~ %s.contexty)' % (overlay, overlay)
    where = ('println("heater in {1} " ~ game.FindInventoryItem({0}).location ~ " " ~ game.FindInventoryItem({0}).position.x '
             '~ " " ~ game.FindInventoryItem({0}).position.y ~ " " ~ game.FindInventoryItem({0}).position.z)')
    for label, shift in (("the middle", 10.0),):
        console.open()
        console.enter("game.SelectActor(%d)" % HEATER)
        found = console.enter(place, r"heater at ([-0-9.e]+) ([-0-9.e]+)")
        console.enter("game.SelectActor(0)")
        console.close()
        heater = (float(found.group(1)), float(found.group(2)))
        player.click(heater)
        player.drag(heater, (heater[0] + shift, heater[1]))
        console.open()
        found = console.enter(where.format(HEATER, label.split()[-1]),
                              r"heater in %s (\w+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)" % label.split()[-1])
        console.close()
        x, y, z = (float(found.group(i)) for i in (2, 3, 4))
        check(found.group(1) == "tank" and -GLASS <= x <= GLASS and 0.0 < y < GLASS and z > 0.0,
              "the heater dragged towards %s stays in the tank (%g, %g, %g)" % (label, x, y, z))
    run.shot(os.path.join(out, "5-heater-dragged.png"))


def dose_from_container(run, player, out, base_inventory):
    """A care item of the container doses the tank: a double click on the conditioner's icon gives
    one dose, which the hint line names; the conditioner stays in the container, less by the dose."""
    icons = [e["id"] for e in base_inventory if e.get("location") == "container"]
    icon = (0.5 + 2.0 + icons.index(CONDITIONER) * 4.4, 3.5)
    player.move(*icon)
    player.double_click()
    console = Console(run, player)
    console.open()
    found = console.enter('println("dosed " ~ game.FindInventoryItem({0}).location ~ " " ~ game.FindInventoryItem({0}).fill '
                          '~ " note " ~ Ui("/repo/ui/editor.ui").note)'.format(CONDITIONER),
                          r"dosed (\w+) ([-0-9.e]+) note ([^\n]*)\n")
    console.close()
    before, after = item(base_inventory, CONDITIONER)["fill"], float(found.group(2))
    check(found.group(1) == "container" and after < before,
          "a double click on the conditioner doses the tank: it stays in the container, %g ml -> %g ml (%s)"
          % (before, after, found.group(1)))
    note = found.group(3)
    check(note.startswith("Added ") and "Mineral conditioner" in note, "the hint line says what was added (%r)" % note)
    run.shot(os.path.join(out, "5-dosed.png"))


def check_placed_saved(inventory):
    placed = item(inventory, PLACED)
    check(placed.get("location") == "tank" and 0.5 < placed["position"]["z"] <= GROUND_TOP,
          "the double-clicked item is saved standing on the gravel (%s)" % placed.get("position"))


def run_first(run, pages, golden, out, saves):
    # 1. The window at the default size shows the start page over the idle water.
    window = run.find_window(600)
    check(window[2:] == (1280, 720), "the window has the default size 1280 x 720 (%d x %d)" % window[2:])
    units = UiUnits(window[2], window[3])
    player = Player(run, units)
    start_menu = [("the start menu", units.box(22, 7.2, 42, 20.6))]
    shot = looks_like(run, "start", start_menu[0][1], 60, "the start page")
    shot.save(os.path.join(out, "1-start.png"))
    golden.compare("start", shot, start_menu, "start page")

    # 2. A name typed, "New game": the slot's files, the tank opened by the worker, the fish swimming.
    player.click(pages["start.ui"].centre(101, units))
    newgame_form = units.box(19, 6.4, 45, 27.8)
    shot = looks_like(run, "newgame", newgame_form, 30, "the new-game page")
    golden.compare("newgame", shot, [("the new-game form", newgame_form)], "new-game page")
    player.click(pages["newgame.ui"].centre(201, units))
    bind_keysyms("Odiaeresis")
    player.type(PLAYER_NAME)
    # "Start" turns from grey to its colours once the name reaches the field.
    start_button = units.box(24, 10.6, 40, 12.8)
    greyed = shot.crop(start_button)
    wait_until("the name in the field", lambda: mean_difference(run.shot().crop(start_button), greyed,
               (0, 0, greyed.width, greyed.height))[0] > 10, 20, run)
    player.click(pages["newgame.ui"].centre(203, units))
    wait_until("the slot's files", lambda: all(os.path.exists(os.path.join(saves, n))
               for n in ("profiles.json", "inventory.json", "tanks.json")), 30, run)
    base_profile = saved(saves, "profiles.json")
    check_name_saved(base_profile)
    base_inventory = saved(saves, "inventory.json")
    base_tanks = saved(saves, "tanks.json")
    check(base_tanks and base_tanks[0].get("id") == 1, "the new game's tank 1 is saved")
    files_written = {n: os.path.getmtime(os.path.join(saves, n)) for n in ("profiles.json", "inventory.json", "tanks.json")}
    W, H = units.W, units.H
    water = units.box(0, 2.6, W, H - 2.2)             # between the care bar and the top bar
    # Still around the tank: the room below it and the care bar's buttons, each a little inside
    # its edges (the top bar is translucent over the tank's rim, where the water's light plays, and
    # the gravel shows between the buttons and at their rounded corners).
    hud_still = [("the room below the tank", units.box(26, 0, W, 1.0))]
    for name, left in (("Feed", 0.5), ("Water", 6.9), ("Edit", 13.3), ("Quests", 19.7)):
        hud_still.append(("the care bar's %s button" % name, units.box(left + 0.3, 0.8, left + 5.7, 2.2)))
    # The worker fills the tank; its first frames are slow, then the camera flies in and comes to
    # rest while the fish swim: two screenshots a second apart differ a little inside the water.
    wait_until("the tank filled", lambda: tank_shown(run, water), 120, run)
    pair = wait_until("the camera at rest over swimming fish", lambda: swimming(run, water), 120, run)
    one, two = pair
    one.save(os.path.join(out, "2-tank-a.png"))
    two.save(os.path.join(out, "2-tank-b.png"))
    mean, moved = mean_difference(one, two, water)
    check(moved > SWIM_CHANGED, "the fish swim: %.4f of the water's pixels changed within a second" % moved)
    for label, box in hud_still:
        share, worst = still_difference(reduced(one), reduced(two), scaled_box(box))
        check(share <= STILL_OUTLIERS, "%s stays still around the tank (largest change %d)" % (label, worst))
    golden.compare("tank", two, hud_still, "tank view")
    golden.statistics("tank", two, water, "the water")
    accept_first_quest(run, pages, units, player, out)
    near_the_next_level(run, player)

    # 3. Feeding: flakes near the surface (their "fill" is checked in the saves on the way out).
    # The game is paused meanwhile, so that the fish neither swim nor eat the flakes: what takes
    # the flakes' colour near the surface after the feed is the flakes. The feed ends the quest,
    # whose messages pass the message line in turn (the line's time runs while the game is paused).
    player.click(pages["overlay.ui"].centre(11, units))
    player.move(W / 2, H / 2)
    before = settle(run, water, "the paused tank", 30, quiet=0.5)
    player.click(pages["overlay.ui"].centre(31, units))
    player.move(W / 2, H / 2)      # off the button: its preview panel goes
    messages_in_turn(run, units, golden, out)
    surface = units.box(0, H - 12, W, H - 2.2)
    flakes = wait_until("flakes near the surface",
                        lambda: flakes_seen(before, run.shot(os.path.join(out, "3-feed.png")), surface), 30, run)
    check(flakes, "flakes appear near the surface (%d pixels of their colour)" % flakes)
    log_lists_messages(run, pages, units, player, out)
    player.click(pages["overlay.ui"].centre(12, units))

    # 4. A water change (the water values are checked in the saves on the way out).
    player.click(pages["overlay.ui"].centre(32, units))
    player.move(W / 2, H / 2)

    # 5. The editor: a plant dragged to another spot. Where it stands on the screen comes from
    # the overlay's context status (the game reports the selected item's place in UI units).
    player.click_and_see(pages["overlay.ui"].centre(33, units), units.box(0.5, H - 5, 23, H - 3), "the editor")
    settle(run, water, "the editor's view at rest", 60, quiet=1.0)
    console = Console(run, player)
    console.open()
    console.enter("game.SelectActor(%d)" % PLANT)
    overlay = 'Ui("/repo/ui/overlay.ui")'
    found = console.enter('println("plant at " ~ %s.contextx ~ " " ~ %s.contexty)' % (overlay, overlay),
                          r"plant at ([-0-9.e]+) ([-0-9.e]+)")
    console.enter("game.SelectActor(0)")
    console.close()
    plant = (float(found.group(1)), float(found.group(2)))
    run.shot(os.path.join(out, "5-editor.png"))
    player.click(plant)                 # selects it
    player.drag(plant, (plant[0] + 8.0, plant[1] - 1.0))
    run.shot(os.path.join(out, "5-dragged.png"))
    drag_against_the_glass(run, player, out)
    put_away_and_double_click(run, pages, player, units, out, base_inventory)
    player.click_and_see(pages["editor.ui"].centre(601, units), units.box(0.5, 0.5, 25.7, 2.5), "the tank view")

    # 6. The console: a line's echo and its output reach the log on standard output, while the
    # camera flies back from the editor's view.
    console.open()
    # The speed depends on whether the feeding step's pause was lifted; any number answers.
    speed = console.enter("println(game.fforward)", r"> println\(game\.fforward\)\n(-?[0-9][0-9.e+-]*)\n")
    check(True, "the console line's echo and its output (%s) reach the log on standard output" % speed.group(1))
    console.close()

    # 7. Quit through the menu: exit 0, the closing line, the saves written.
    W, H = units.W, units.H
    # The menu opens while the console's bar slides out; the quit page shows that it did.
    player.click(pages["overlay.ui"].centre(21, units))
    player.click(pages["overlay.ui"].centre(23, units))
    quit_panel = units.box(21, 12.6, 43, 21.6)
    shot = looks_like(run, "quit", quit_panel, 30, "the quit page")
    golden.compare("quit", shot, [("the question", quit_panel)], "quit page")
    quit_back_and_settings(run, pages, units, player)
    player.click(pages["quit.ui"].centre(401, units))
    code = run.wait_exit(300)
    check(code == 0, "the program exits with 0 (%d)" % code)
    check("\n---- Finished ----\n" in run.text(), "the program prints ---- Finished ---- on its way out")
    for n, written in files_written.items():
        check(os.path.getmtime(os.path.join(saves, n)) >= written, n + " written on the way out")
    inventory = saved(saves, "inventory.json")
    tanks = saved(saves, "tanks.json")
    p_before, p_after = item(base_inventory, PLANT)["position"], item(inventory, PLANT)["position"]
    moved = ((p_after["x"] - p_before["x"]) ** 2 + (p_after["y"] - p_before["y"]) ** 2) ** 0.5
    check(moved > 2.0, "the plant's saved position moved %.1f cm (%s)" % (moved, p_after))
    check(0.0 <= p_after["z"] <= GROUND_TOP, "the plant stands on the ground (z %.2f cm)" % p_after["z"])
    food_before, food_after = item(base_inventory, FOOD)["fill"], item(inventory, FOOD)["fill"]
    check(food_after < food_before, "the saved food's fill dropped (%g -> %g)" % (food_before, food_after))
    dyn_before, dyn_after = base_tanks[0]["sim"]["dyn"], tanks[0]["sim"]["dyn"]
    changed = sorted(k for k in dyn_before if dyn_after.get(k) != dyn_before[k])
    check(changed, "the saved tank's water values changed (%s)" % ", ".join(changed))
    # A quarter of the water changed for fresh water, which holds no bacteria: they are a quarter
    # fewer (their growth over the run's minute of game time is far below the tolerance).
    ratio = dyn_after["NOB"] / dyn_before["NOB"]
    check(0.74 < ratio < 0.76, "the water change took a quarter of the bacteria away (%.4f left)" % ratio)
    check_quest_saved(saved(saves, "profiles.json")[0])
    check_placed_saved(inventory)
    return item(inventory, PLANT)["position"]


def wait_for_continue(run, pages, units, player):
    """Waits until the start page offers "Continue" (hidden while the slot holds no game), drawn as
    its neighbour "Settings" is, over the last tank reopened behind the page, where the camera may
    still be on its way: no reference picture of the background."""
    # The pointer off the menu, whose buttons light up under it: it is still where the last run's
    # last click left it.
    player.move(units.W / 2, 4.0)

    def button(ident):
        x, y = pages["start.ui"].centre(ident, units)
        return units.box(x - 7, y - 0.9, x + 7, y + 0.9)

    def continue_shown():
        shot = run.shot()
        a = ImageStat.Stat(shot.crop(button(102))).mean
        b = ImageStat.Stat(shot.crop(button(103))).mean
        return max(abs(p - q) for p, q in zip(a, b)) < 16 and b[2] > b[0] + 40
    wait_until("the start page with Continue", continue_shown, 120, run)


SAVE_FILES = ("profiles.json", "inventory.json", "tanks.json")


def saves_whole(saves, what):
    """Every save file there and read whole; returns them by name."""
    files = {}
    for name in SAVE_FILES:
        try:
            files[name] = read_json(os.path.join(saves, name))
        except (OSError, ValueError) as error:
            raise Failure("%s: %s is not whole (%s)" % (what, name, error))
    check(True, "%s: every save file is whole" % what)
    return files


SAVED = "Saved the game in "   # the game's log line after every save while it runs
AUTOSAVE = 20                  # s of real time between the killed run's saves


def autosave_every(folder, seconds):
    """The game's configuration in the scratch data tree saves every so many seconds of real time."""
    path = os.path.join(folder, "repo", "config", "game.ini")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text, n = re.subn(r"(?m)^autosave_seconds *=.*$", "autosave_seconds = %d" % seconds, text)
    if n != 1:
        raise Failure("game.ini names no autosave_seconds")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def food_fill(files):
    return item(files["inventory.json"], FOOD)["fill"]


def run_killed(run, pages, out, saves):
    """9. Leaving play for the start page saves the game; a run killed in the middle of play after
    its next save (SIGKILL, no chance to save again) leaves every save file whole. Returns the
    saved files."""
    window = run.find_window(600)
    units = UiUnits(window[2], window[3])
    player = Player(run, units)
    wait_for_continue(run, pages, units, player)
    player.click(pages["start.ui"].centre(102, units))
    water = units.box(0, 2.6, units.W, units.H - 2.2)
    wait_until("the tank filled", lambda: tank_shown(run, water), 120, run)
    fill = food_fill(saves_whole(saves, "before the feed"))
    player.click(pages["overlay.ui"].centre(31, units))
    player.move(units.W / 2, units.H / 2)
    mark = len(run.text())
    player.click(pages["overlay.ui"].centre(21, units))
    player.click_and_see(pages["overlay.ui"].centre(22, units), units.box(24.5, 7.6, 39.5, 20), "the start page")
    run.wait_for_text(SAVED, 60, mark)
    fed = food_fill(saves_whole(saves, "leaving play for the start page"))
    check(fed < fill, "leaving play for the start page saves the feed (food %g -> %g)" % (fill, fed))
    wait_for_continue(run, pages, units, player)
    player.click(pages["start.ui"].centre(102, units))
    wait_until("the tank filled", lambda: tank_shown(run, water), 120, run)
    mark = len(run.text())
    run.wait_for_text(SAVED, 3 * AUTOSAVE, mark)
    check(True, "the game saves in the middle of play, %d s after the last save" % AUTOSAVE)
    run.pass_time(1.0)
    run.shot(os.path.join(out, "9-before-the-kill.png"))
    run.process.kill()
    run.process.wait()
    check(True, "the game is killed in the middle of play")
    return saves_whole(saves, "after the kill")


def run_after_kill(run, pages, out, saves, plant_at, killed):
    """10. The run after the kill offers Continue, reopens the tank as saved, and quits normally."""
    window = run.find_window(600)
    units = UiUnits(window[2], window[3])
    player = Player(run, units)
    wait_for_continue(run, pages, units, player)
    check(True, "after the kill the start page offers Continue")
    player.click(pages["start.ui"].centre(102, units))
    water = units.box(0, 2.6, units.W, units.H - 2.2)
    wait_until("the tank filled", lambda: tank_shown(run, water), 120, run)
    wait_until("the swimming fish of the reopened tank", lambda: swimming(run, water), 120, run)
    check(True, "after the kill the saved tank reopens and its fish swim")
    console = Console(run, player)
    console.open()
    found = console.enter('println("plant at " ~ game.FindInventoryItem(%d).position.x ~ " " ~ '
                          'game.FindInventoryItem(%d).position.y ~ " food " ~ game.FindInventoryItem(%d).fill)'
                          % (PLANT, PLANT, FOOD), r"plant at ([-0-9.e]+) ([-0-9.e]+) food ([-0-9.e]+)")
    console.close()
    x, y = float(found.group(1)), float(found.group(2))
    check(abs(x - plant_at["x"]) < 1e-3 and abs(y - plant_at["y"]) < 1e-3,
          "after the kill the plant is where it was left (%g, %g)" % (x, y))
    fill = float(found.group(3))
    check(abs(fill - food_fill(killed)) < 1e-6,
          "after the kill the game goes on from its last save (food %g, saved %g)" % (fill, food_fill(killed)))
    run.shot(os.path.join(out, "10-after-the-kill.png"))
    player.click(pages["overlay.ui"].centre(21, units))
    player.click(pages["overlay.ui"].centre(23, units))
    looks_like(run, "quit", units.box(21, 12.6, 43, 21.6), 30, "the quit page")
    player.click(pages["quit.ui"].centre(401, units))
    code = run.wait_exit(300)
    check(code == 0 and "\n---- Finished ----\n" in run.text(), "the run after the kill quits normally")
    saves_whole(saves, "after the run that followed the kill")


def run_second(run, pages, golden, out, saves, plant_at):
    """8. A second run reopens the same tank with the plant where it was left, and quits again."""
    window = run.find_window(600)
    units = UiUnits(window[2], window[3])
    player = Player(run, units)
    wait_for_continue(run, pages, units, player)
    check(True, "the second run's start page offers Continue")
    setting_read_back(run, pages, units, player, saves)
    player.click(pages["start.ui"].centre(102, units))
    W, H = units.W, units.H
    water = units.box(0, 2.6, W, H - 2.2)
    wait_until("the tank filled", lambda: tank_shown(run, water), 120, run)
    console = Console(run, player)
    console.open()
    found = console.enter('println("plant at " ~ game.FindInventoryItem(%d).position.x ~ " " ~ '
                          'game.FindInventoryItem(%d).position.y)' % (PLANT, PLANT),
                          r"plant at ([-0-9.e]+) ([-0-9.e]+)")
    console.close()
    x, y = float(found.group(1)), float(found.group(2))
    check(abs(x - plant_at["x"]) < 1e-3 and abs(y - plant_at["y"]) < 1e-3,
          "the reopened tank holds the plant where it was left (%g, %g)" % (x, y))
    run.shot(os.path.join(out, "8-reopened.png"))
    # The menu opens while the console's bar slides out; the quit page shows that it did.
    player.click(pages["overlay.ui"].centre(21, units))
    player.click(pages["overlay.ui"].centre(23, units))
    looks_like(run, "quit", units.box(21, 12.6, 43, 21.6), 30, "the quit page")
    player.click(pages["quit.ui"].centre(401, units))
    code = run.wait_exit(300)
    check(code == 0 and "\n---- Finished ----\n" in run.text(), "the second run quits normally")
    inventory = saved(saves, "inventory.json")
    again = item(inventory, PLANT)["position"]
    check(again["x"] == plant_at["x"] and again["y"] == plant_at["y"], "the plant stays where it was left")


def report_failure(failure, runs, out):
    """Says what failed, keeps a last screenshot of a run still going, ends the runs and shows
    the end of their logs."""
    print("FAILED:", failure, flush=True)
    for run in runs:
        if run.window and not run.exited():
            try:
                run.shot(os.path.join(out, "failure.png"))
            except Exception:
                pass
        run.kill()
        print("---- log of %s (last 6000 characters) ----" % os.path.basename(run.log_path))
        print(run.text()[-6000:])


def main(argv):
    if len(argv) < 4:
        print(__doc__ or "usage: GameEndToEnd.py PROGRAM REPO WORK [--rewrite]")
        return 2
    program_file, repo, work = argv[1:4]
    rewrite = "--rewrite" in argv[4:] or os.environ.get("AQUASIM_REWRITE_GOLDEN") == "1"
    started = time.monotonic()
    folder, env, out, saves = prepare(program_file, repo, work)
    golden = Golden(rewrite, out)
    game_repo = os.path.join(folder, "repo")
    pages = {name: Page(game_repo, name) for name in ("start.ui", "newgame.ui", "overlay.ui", "editor.ui", "quit.ui", "settings.ui")}
    runs = []
    try:
        keys_without_repeat()
        first = Program(folder, env, out, "run1")
        runs.append(first)
        plant_at = run_first(first, pages, golden, out, saves)
        second = Program(folder, env, out, "run2")
        runs.append(second)
        run_second(second, pages, golden, out, saves, plant_at)
        third = Program(folder, env, out, "run3")
        runs.append(third)
        autosave_every(folder, AUTOSAVE)
        killed = run_killed(third, pages, out, saves)
        fourth = Program(folder, env, out, "run4")
        runs.append(fourth)
        run_after_kill(fourth, pages, out, saves, plant_at, killed)
    except Failure as failure:
        report_failure(failure, runs, out)
        return 1
    print("end to end: passed in %.1f s" % (time.monotonic() - started), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
