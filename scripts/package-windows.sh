#!/usr/bin/env bash
# Packs the Windows game into a zip that runs from any folder it is unpacked to: aquasim/bin/
# holds aquasim.exe (its runtime linked in), aquasim/repo/ the data tree it finds beside its folder.
# Builds build-windows first (cross-compiled with mingw-w64, Release) or brings it up to date; the
# tests' build-mingw is optimised less, to keep CI short, and is not packed.
#
# Usage: package-windows.sh [--check] [OUTPUT.zip]
#   OUTPUT.zip defaults to build-windows/aquasim-windows.zip.
#   --check then unpacks the zip into two scratch folders whose names hold letters beyond ASCII and
#   a space ("Spiele-Über", "Мои игры", as a user's download folder may). Each unpacked copy must
#   hold every file the zip was packed from (package_manifest), each of its size, and nothing else;
#   the check names each file missing, of another size or extra. It runs the game from each copy
#   under wine on a virtual X display of its own: from the first as a new player, from the second
#   with a saved game (the zip's own new game) whose tank reopens behind the start page. Each run
#   must draw its start page, load every file of the data tree that its start asks for (UI pages,
#   styles, fonts, shaders, databases, quests, language, sounds, particles and, for the saved game,
#   its tank's models) without a failure, close when its window is closed and finish normally; a
#   failed load is shown with the log's line that names its file and the reader's messages.
#   AQUASIM_WINEPREFIX names the wine prefix to use (made when missing), else a scratch one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
source "$root/scripts/package-contents.sh"

check=0
output=""
for argument in "$@"; do
    [ "$argument" != --check ] || check=1
done
# The check's runs need a display: the whole script runs on a virtual one of its own.
if [ "$check" = 1 ] && [ -z "${AQUASIM_PACKAGE_DISPLAY:-}" ]; then
    export AQUASIM_PACKAGE_DISPLAY=1
    exec "$root/scripts/xvfb-run.sh" 1280x1024x24 "$0" "$@"
fi
for argument in "$@"; do
    case "$argument" in
        --check) check=1 ;;
        -*) echo "usage: $0 [--check] [OUTPUT.zip]" >&2; exit 2 ;;
        *) output="$argument" ;;
    esac
done

windows="${AQUASIM_WINDOWS_BUILD:-$root/build-windows}"
program="${AQUASIM_WINDOWS_PROGRAM:-}"
if [ -z "$program" ]; then
    ensure_packages
    if [ ! -f "$windows/build.ninja" ]; then
        cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DAQUASIM_BENCH=OFF
    fi
    cmake --build "$windows" -j "${JOBS:-$(nproc)}" --target aquasim
    program="$windows/aquasim.exe"
fi
[ -n "$output" ] || output="$windows/aquasim-windows.zip"
mkdir -p "$(dirname "$output")"
output="$(cd "$(dirname "$output")" && pwd)/$(basename "$output")"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
# The zip holds what the manifest lists, and the check compares the unpacked copies with it.
manifest="$stage/manifest"
package_manifest "$root" "$program" >"$manifest"
# The project's own files go in through one tar (a process for each file takes seconds in all on a
# busy machine), the rest (the program) one by one.
ROOT="$root" awk -F '\t' '$3 == ENVIRON["ROOT"] "/" $2 { print $2 }' "$manifest" >"$stage/own"
mkdir -p "$stage/aquasim"
tar -C "$root" -chf - --verbatim-files-from -T "$stage/own" | tar -xf - -C "$stage/aquasim"
while IFS=$'\t' read -r size path source; do
    [ "$source" = "$root/$path" ] && continue
    mkdir -p "$(dirname "$stage/aquasim/$path")"
    cp -L "$source" "$stage/aquasim/$path"
done <"$manifest"
rm -f "$output"
(cd "$stage" && zip -qr -X "$output" aquasim)
echo "$output"

[ "$check" = 1 ] || exit 0

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
prefix="${AQUASIM_WINEPREFIX:-$stage/prefix}"
# Wine stores Windows file names on the Unix side in the locale's character set: UTF-8 holds them
# all. No sound device: the game runs silent.
export WINEPREFIX="$prefix" WINEDEBUG=-all LC_ALL=C.UTF-8 \
    WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d;winealsa.drv,winepulse.drv,wineoss.drv=d"
unset WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
        "$wine" wineboot --init >/dev/null 2>&1
        # No window manager on the display: wine places the windows itself.
        "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    fi
) 9>"$prefix.lock"
# The prefix's wine server holds this run's display: it ends with the check. A server that already
# ended (its last client gone a few seconds before, as on a busy machine) is no failure: under
# errexit the trap's failing command would be the script's status.
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true; rm -rf "$stage"' EXIT

# The game's folder in the saved games of the prefix's user.
game_saves() {
    local user
    for user in "$prefix/drive_c/users/"*; do
        [ "$(basename "$user")" = Public ] || [ ! -d "$user" ] || { echo "$user/Saved Games/org.aquasim.aquasim"; return; }
    done
}

# True once the game's window shows its start page: far more colours than the empty frame wine
# draws before the first picture (about a hundred).
start_page_drawn() {
    local window colours
    window="$(xdotool search --onlyvisible --name '^KRT[0-9a-f]{8}$' 2>/dev/null | head -1)"
    [ -n "$window" ] || return 1
    colours="$(import -window "$window" -format '%k' info: 2>/dev/null)" || return 1
    [ "${colours:-0}" -ge 1000 ]
}

# One run of the game unpacked into PLACE; saved=1 starts it on a saved game. True when it drew
# its start page, loaded every file that its start asks for (but the save files it did not start
# with: a new player has none yet), closed when its window was closed and finished normally; the
# failed loads are in LOG.failures.
run_from() {
    local place="$1" log="$2" saved="$3" saves status file started=()
    saves="$(game_saves)"
    rm -rf "$saves"
    if [ "$saved" = 1 ]; then
        mkdir -p "$saves/1"
        for file in "$place/aquasim/repo/db/newgame-easy/"*.json; do
            cp "$file" "$saves/1/"
            started+=("/saves/1/$(basename "$file")")
        done
        sed -i 's/"username": ""/"username": "Check"/' "$saves/1/profiles.json"
        echo '[]' > "$saves/1/histories.json"   # a save is its four files: the tank has no history yet
    fi
    # Started from another folder: the program finds its data from its own place, not the current one.
    (cd "$stage" && exec "$wine" "$place/aquasim/bin/aquasim.exe" >"$log.raw" 2>&1) &
    local game=$! deadline=$((SECONDS + 300)) drawn=0
    while [ $SECONDS -lt $deadline ] && kill -0 $game 2>/dev/null; do
        if start_page_drawn; then drawn=1; break; fi
        sleep 0.5
    done
    # What the start loads on the worker's thread (a saved game's tank) comes meanwhile: the log
    # stands still for 3 s once it has all come. (Whatever is still pending then is loaded before
    # the game ends: its shutdown waits for the worker's queue.)
    local size=-1 still=0
    while [ $drawn = 1 ] && [ $still -lt 6 ] && [ $SECONDS -lt $deadline ] && kill -0 $game 2>/dev/null; do
        local now
        now=$(stat -c %s "$log.raw")
        if [ "$now" = "$size" ]; then still=$((still + 1)); else still=0; size=$now; fi
        sleep 0.5
    done
    # Closed as the player closes it; taskkill without /f asks the windows to close.
    "$wine" taskkill /im aquasim.exe >/dev/null 2>&1 || true
    deadline=$((SECONDS + 120))
    while kill -0 $game 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
    kill -0 $game 2>/dev/null && { kill $game; echo "(the game did not close)" >>"$log.raw"; }
    wait $game && status=0 || status=$?
    rm -rf "$saves"
    # Standard output is in text mode on Windows: its lines end in CR LF.
    tr -d '\r' <"$log.raw" >"$log"
    local loaded=1 name clean=1
    package_load_failures "$log" "${started[@]}" >"$log.failures" || clean=0
    for name in config/game.ini db/thermo.json db/prototypes.json db/quests.json lang/en.json ui/start.ui \
                ui/styles.ini fonts/alegreyar.png; do
        grep -qx "Loading:   /repo/$name" "$log" || { loaded=0; echo "(/repo/$name was not loaded)" >>"$log"; }
    done
    if [ "$saved" = 1 ] && ! grep -q '^Loading:   /models/' "$log"; then
        loaded=0
        echo "(the saved game's tank loaded no model)" >>"$log"
    fi
    [ $drawn = 1 ] || echo "(the start page was not drawn)" >>"$log"
    [ "$status" = 0 ] && [ $drawn = 1 ] && [ "$loaded" = 1 ] && [ $clean = 1 ] &&
        grep -qx -- '---- Finished ----' "$log"
}

failed=0
saved=0
for folder in "Spiele-Über" "Мои игры"; do
    place="$stage/$folder"
    log="$stage/run-$folder.log"
    mkdir -p "$place"
    python3 -m zipfile -e "$output" "$place"
    # The game itself does not notice every missing file: the UI loads a panel's images only when
    # the panel is shown.
    if package_compare "$manifest" "$place" >"$log.tree"; then
        echo "the zip unpacked into \"$place\" holds every file it was packed from, each of its size"
    else
        echo "the zip unpacked into \"$place\" differs from the files it was packed from:" >&2
        sed 's/^/    /' "$log.tree" >&2
        failed=1
    fi
    what="as a new player"
    [ $saved = 0 ] || what="on a saved game"
    if run_from "$place" "$log" $saved; then
        echo "the unpacked game ran from \"$place\" $what, loaded its start and finished normally"
    else
        echo "the unpacked game did not run as it should from \"$place\" $what" >&2
        if [ -s "$log.failures" ]; then
            echo "  the files that failed to load:" >&2
            sed 's/^./    &/' "$log.failures" >&2
        fi
        echo "  the end of its output (but the unloads as it finished):" >&2
        grep -v '^Unloading: ' "$log" | tail -30 | sed 's/^/    /' >&2
        failed=1
    fi
    saved=1
done
exit $failed
