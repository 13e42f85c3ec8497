#!/usr/bin/python3
"""PackageContents: the Windows package's contents and how its check reads them, without running the
game. The packer (scripts/package-windows.sh) packs a copy of the project's data tree that holds an
image cache as the game leaves one; the unpacked zip must match the manifest the check uses, which
leaves the cache out. A damaged copy of the unpacked tree (repo/images gone, as in a zip the game
ran from without noticing, a truncated model, an emptied program, an extra file) must fail the
comparison with one line naming each file and what is wrong, and nothing else. The game's log is
read for its failed loads: each named by the line of its file, also when a load on another thread
came in between, while the save files a new player does not have yet are no failures.

usage: PackageContents.py ROOT PROGRAM.exe WORK"""
import os
import shutil
import subprocess
import sys

root, program, work = sys.argv[1:4]
faults = []


def expect(what, actual, wanted):
    if actual != wanted:
        faults.append("%s:\n  wanted %r\n  got    %r" % (what, wanted, actual))


def finish():
    for fault in faults:
        print("FAIL: " + fault)
    sys.exit(1 if faults else 0)


def contents(function, *arguments):
    """Runs one of the package's shell functions; its exit status and the lines it printed."""
    run = subprocess.run(["bash", "-c", 'set -u; source "$0"; "$@"',
                          os.path.join(source_root, "scripts", "package-contents.sh"), function, *arguments],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.stderr:
        faults.append("%s wrote to its error output: %s" % (function, run.stderr))
    return run.returncode, run.stdout.splitlines()


# A project of its own: the scripts and the data tree, with the image cache the game writes there.
shutil.rmtree(work, ignore_errors=True)
source_root = os.path.join(work, "project")
for folder in ("scripts", "repo"):
    shutil.copytree(os.path.join(root, folder), os.path.join(source_root, folder), symlinks=True,
                    ignore=shutil.ignore_patterns("cache"))
os.makedirs(os.path.join(source_root, "repo", "images", "cache"))
with open(os.path.join(source_root, "repo", "images", "cache", "thumb-1001.png"), "wb") as cached:
    cached.write(b"\x89PNG cached thumbnail")

zip_path = os.path.join(work, "aquasim-windows.zip")
packed = subprocess.run([os.path.join(source_root, "scripts", "package-windows.sh"), zip_path],
                        env=dict(os.environ, AQUASIM_WINDOWS_PROGRAM=program), stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True)
if packed.returncode != 0:
    print("FAIL: the packer failed:\n" + packed.stdout)
    sys.exit(1)

status, manifest_lines = contents("package_manifest", source_root, program)
expect("the manifest's status", status, 0)
manifest = os.path.join(work, "manifest")
with open(manifest, "w") as out:
    out.write("".join(line + "\n" for line in manifest_lines))
sizes = {line.split("\t")[1]: int(line.split("\t")[0]) for line in manifest_lines}
for path in ("bin/aquasim.exe", "repo/images/loading.png", "repo/config/game.ini"):
    if path not in sizes:
        faults.append("the manifest does not list %s" % path)
expect("the program's size in the manifest", sizes.get("bin/aquasim.exe"), os.path.getsize(program))
expect("cached files in the manifest", [path for path in sizes if "/cache/" in path], [])

unpacked = os.path.join(work, "unpacked")
subprocess.run([sys.executable, "-m", "zipfile", "-e", zip_path, unpacked], check=True)
expect("the comparison of the zip as packed", contents("package_compare", manifest, unpacked), (0, []))
images = sorted(path for path in sizes if path.startswith("repo/images/"))
model = sorted(path for path in sizes if path.endswith(".dae"))[0]
if len(images) < 2:
    faults.append("the data tree holds fewer than two images: %r" % images)
if faults:
    finish()


def cut_short(path, size):
    with open(path, "r+b") as cut:
        cut.truncate(size)


def left_over(path):
    with open(path, "w") as extra:
        extra.write("{}")


# Each damage done to a fresh copy of the unpacked tree, and the lines the comparison gives for it.
DAMAGES = [
    ("repo/images gone", lambda tree: shutil.rmtree(os.path.join(tree, "repo", "images")),
     ["%s: missing" % path for path in images]),
    ("a model cut short", lambda tree: cut_short(os.path.join(tree, model), 100),
     ["%s: 100 bytes where the file packed has %d" % (model, sizes[model])]),
    ("the program emptied", lambda tree: cut_short(os.path.join(tree, "bin", "aquasim.exe"), 0),
     ["bin/aquasim.exe: 0 bytes where the file packed has %d" % sizes["bin/aquasim.exe"]]),
    ("a file left over", lambda tree: left_over(os.path.join(tree, "repo", "db", "left-over.json")),
     ["repo/db/left-over.json: not among the files packed"]),
]
for number, (name, damage, wanted) in enumerate(DAMAGES):
    copy = os.path.join(work, "damaged-%d" % number)
    shutil.copytree(unpacked, copy)
    damage(os.path.join(copy, "aquasim"))
    expect("the comparison with " + name, contents("package_compare", manifest, copy), (1, wanted))

NEW_PLAYER_SAVES = """Loading:   /repo/db/update.json
Loading:   /saves/1/profiles.json
    ... failed
Loading:   /saves/1/inventory.json
    ... failed
Loading:   /saves/1/tanks.json
    ... failed
Loading:   /saves/1/histories.json
    ... failed
Unloading: /repo/db/update.json
"""
# As the game logged a truncated model on its worker's thread while the main thread loaded a sound.
WORKER_MODEL = """Loading:   /models/hardware/filter_internal.dae
Loading:   /models/hardware/heater_rod.dae
Loading:   /repo/sound/menu_click.wav
DtSceneDae: At line 14: Url required.
    ... failed
Loading:   /models/ground/gravel_60x30.dae
Unloading: /repo/sound/menu_click.wav
Unloading: /models/ground/gravel_60x30.dae
Unloading: /models/hardware/filter_internal.dae
"""
# A resource that loaded, was unloaded and failed when it loaded again.
RELOADED = """Loading:   /repo/ui/start.ui
Unloading: /repo/ui/start.ui
Loading:   /repo/fonts/dvmono.png
Loading:   /repo/ui/start.ui
UiPage: At line 3: bad value.
    ... failed
Unloading: /repo/fonts/dvmono.png
"""
# A model whose texture fails inside its load; both fail.
NESTED = """Loading:   /models/fish/guppy_male.dae
Loading:   /models/fish/guppy_male.png
Image: truncated.
    ... failed
    ... failed
"""
# The game ended before it unloaded anything: the nearest load is the one named.
CUT_SHORT = """Loading:   /repo/db/quests.json
Loading:   /repo/lang/en.json
Json: At line 2: unexpected end.
    ... failed
"""
SAVED_GAME = ["/saves/1/profiles.json", "/saves/1/inventory.json", "/saves/1/tanks.json"]
LOGS = [
    ("a new player's saves", NEW_PLAYER_SAVES, [], 0, []),
    ("a saved game's saves that failed", NEW_PLAYER_SAVES, SAVED_GAME, 1,
     ["Loading:   /saves/1/profiles.json", "    ... failed", "",
      "Loading:   /saves/1/inventory.json", "    ... failed", "",
      "Loading:   /saves/1/tanks.json", "    ... failed", ""]),
    ("a model on the worker's thread", WORKER_MODEL, SAVED_GAME, 1,
     ["Loading:   /models/hardware/heater_rod.dae", "DtSceneDae: At line 14: Url required.",
      "    ... failed", ""]),
    ("a page loaded again", RELOADED, [], 1,
     ["Loading:   /repo/ui/start.ui", "UiPage: At line 3: bad value.", "    ... failed", ""]),
    ("a model and its texture", NESTED, [], 1,
     ["Loading:   /models/fish/guppy_male.png", "Image: truncated.", "    ... failed", "",
      "Loading:   /models/fish/guppy_male.dae", "    ... failed", ""]),
    ("a log cut short", CUT_SHORT, [], 1,
     ["Loading:   /repo/lang/en.json", "Json: At line 2: unexpected end.", "    ... failed", ""]),
]
for number, (name, text, started, status, lines) in enumerate(LOGS):
    log = os.path.join(work, "log-%d" % number)
    with open(log, "w") as out:
        out.write(text)
    expect("the failed loads of " + name, contents("package_load_failures", log, *started), (status, lines))

finish()
