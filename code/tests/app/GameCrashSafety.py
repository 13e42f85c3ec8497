#!/usr/bin/env python3
"""A game killed outright at random moments of play loses no save: each time, the four save files
are whole JSON of one save (the tanks and their histories, the tanks' items and the inventory, the
inventory's ids and the profile's id counter agree), the tanks keep their histories once they have
them, and the profile is at least as far on as the last save the game announced before it died. The
next run goes on from there (no hold of the killed game keeps it out).

usage: GameCrashSafety.py GAMERUN REPO WORK [KILLS]

Plays with gamerun (the headless player: a new game, feeding, water changes, quests) on a copy of
the data tree whose game.ini saves every second of real time, in save folders under WORK. The kill
comes after a random number of the game's saves and then, in every other run, at a random part of a
period more, and in the others right at a random step inside the next save (gamerun announces each
step of a save and waits a little after it); every wait follows what the game did (its log lines,
its files), so a loaded machine only makes it slower."""
import json
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

SAVED = "Saved the game in /saves/1/"
# A save of the four files: each temporary written, the journal, each new file renamed into place,
# the journal removed.
STEPS_PER_SAVE = 4 + 1 + 4 + 1
FILES = ("profiles.json", "inventory.json", "tanks.json", "histories.json")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def data_tree(repo, work):
    """WORK/repo: the data tree's folders linked, game.ini copied with a period of one second."""
    tree = os.path.join(work, "repo")
    os.makedirs(os.path.join(tree, "config"))
    for name in os.listdir(repo):
        if name != "config":
            os.symlink(os.path.join(os.path.abspath(repo), name), os.path.join(tree, name))
    with open(os.path.join(repo, "config", "game.ini")) as source:
        ini = source.read()
    ini, n = re.subn(r"(?m)^autosave_seconds *=.*$", "autosave_seconds = 1", ini)
    if n != 1:
        fail("game.ini has no autosave_seconds line")
    with open(os.path.join(tree, "config", "game.ini"), "w") as target:
        target.write(ini)
    return tree


def check_one_save(documents, run):
    """The four files belong to one save: each tank has its history entry, in order; every item a
    tank holds is in the inventory and placed in that tank; every id is unique and below the
    profile's id counter."""
    tanks, histories = documents["tanks.json"], documents["histories.json"]
    if [tank["id"] for tank in tanks] != [entry["id"] for entry in histories]:
        fail("run %d: the tanks %s and the histories %s are of different saves"
             % (run, [tank["id"] for tank in tanks], [entry["id"] for entry in histories]))
    inventory = documents["inventory.json"]
    ids = [item["id"] for item in inventory]
    if len(set(ids)) != len(ids):
        fail("run %d: an item id repeats in %s" % (run, sorted(ids)))
    counter = documents["profiles.json"][0].get("idcounter", 10000)
    if ids and max(ids) >= counter:
        fail("run %d: item id %d is not below the id counter %d" % (run, max(ids), counter))
    for tank in tanks:
        placed = sorted(item["id"] for item in inventory
                        if item.get("location") == "tank" and item.get("tank") == tank["id"])
        if sorted(tank.get("items", [])) != placed:
            fail("run %d: tank %d holds the items %s, the inventory places %s in it"
                 % (run, tank["id"], sorted(tank.get("items", [])), placed))


def saved_state(slot):
    """Every save file parsed (failing on one that is missing or not whole JSON, even while the game
    puts a new one in its place); the profile's game time."""
    documents = {}
    for name in FILES:
        path = os.path.join(slot, name)
        try:
            with open(path, "rb") as file:
                text = file.read()
        except FileNotFoundError:
            fail("%s is missing" % path)
        try:
            # The game writes a tank without a history yet (not stepped since the new game) with
            # the writer's nil text, which the game reads as no history.
            documents[name] = json.loads(text.replace(b"<nil>", b"null"))
        except ValueError as error:
            fail("%s is not whole (%d bytes): %s" % (path, len(text), error))
    profile = documents["profiles.json"][0]
    return profile["time"]["seconds"] * 1000000 + profile["time"]["microseconds"], documents


def reader(stream, lines):
    for raw in iter(stream.readline, b""):
        lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
    lines.put(None)


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    gamerun, repo, work = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    kills = int(sys.argv[4]) if len(sys.argv) == 5 else 6
    seed = int(os.environ.get("AQUASIM_TEST_SEED", str(random.randrange(1 << 30))))
    print("seed %d (AQUASIM_TEST_SEED repeats a run)" % seed)
    chance = random.Random(seed)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tree = data_tree(repo, work)
    saves = os.path.join(work, "saves")
    os.makedirs(saves)
    slot = os.path.join(saves, "1")

    announced = -1   # the game time of the last save the game announced, as read after it
    stepped = False   # every tank had a history in a save read so far
    for kill in range(kills):
        # Each step of a save waits a tenth of a second, so a kill sent at a step lands there.
        game = subprocess.Popen([gamerun, tree, saves, "4000000000", "0.1", "60", "100"], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        lines = queue.Queue()
        threading.Thread(target=reader, args=(game.stdout, lines), daemon=True).start()
        wanted = chance.randint(1, 3)
        seen = 0
        while seen < wanted:
            line = lines.get()
            if line is None:
                fail("run %d: the game ended (%s) after %d saves" % (kill, game.wait(), seen))
            if "Could not write" in line or "AddressSanitizer" in line or "runtime error" in line:
                fail("run %d: %s" % (kill, line))
            if line == SAVED:
                seen += 1
                # The files are renamed into place, so they read whole whenever they are read;
                # they hold this save or a later one.
                at, documents = saved_state(slot)
                announced = max(announced, at)
                stepped = stepped or all(entry["sim"] is not None for entry in documents["histories.json"])
        if kill % 2:
            # Somewhere within the next period, perhaps in the middle of the next save.
            time.sleep(chance.uniform(0.0, 1.2))
            where = "at a random moment"
        else:
            # Right after a step of the next save: a temporary written, the journal down, a new file
            # renamed into place or the journal removed.
            step = chance.randrange(STEPS_PER_SAVE)
            steps = 0
            while steps <= step:
                line = lines.get()
                if line is None:
                    fail("run %d: the game ended (%s) inside a save" % (kill, game.wait()))
                if line.startswith("Save step: "):
                    steps += 1
                    where = "after " + line[len("Save step: "):]
        game.send_signal(signal.SIGKILL)
        game.wait()
        while lines.get() is not None:
            pass
        # The next start finishes or drops a save the kill cut short; a run of no frames starts, loads
        # the folder and saves it again on the way out, which keeps whatever it loaded together.
        start = subprocess.run([gamerun, tree, saves, "0", "0.1", "60"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=300)
        said = start.stdout.decode("utf-8", "replace")
        for bad in ("Could not", "AddressSanitizer", "runtime error", "id counter"):
            if bad in said:
                fail("run %d: the start after the kill said %s" % (kill, said[said.index(bad):][:300]))
        if start.returncode != 0:
            fail("run %d: the start after the kill failed (%d): %s" % (kill, start.returncode, said[-500:]))
        at, documents = saved_state(slot)
        check_one_save(documents, kill)
        left = sorted(set(os.listdir(slot)) - set(FILES) - {"game.lock"})
        if left:
            fail("run %d: after the start's save the slot folder also holds %s" % (kill, left))
        if at < announced:
            fail("run %d: the profile went back from game time %d us to %d us" % (kill, announced, at))
        histories = documents["histories.json"]
        if stepped and (not histories or any(entry["sim"] is None for entry in histories)):
            fail("run %d: a tank lost its history: %s" % (kill, str(histories)[:200]))
        if len(histories) != len(documents["tanks.json"]):
            fail("run %d: %d histories for %d tanks" % (kill, len(histories), len(documents["tanks.json"])))
        print("run %d: killed %s after %d saves; the four files of one save, game time %.1f s (at least %.1f s saved)"
              % (kill, where, seen, at / 1e6, announced / 1e6))
        announced = at
    return 0


if __name__ == "__main__":
    sys.exit(main())
