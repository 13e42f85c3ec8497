#!/usr/bin/env bash
# Packs the Windows game into a zip that runs from any folder it is unpacked to: aquasim/bin/
# holds aquasim.exe (its runtime linked in), aquasim/repo/ the data tree it finds beside its folder.
# Builds build-windows first (cross-compiled with mingw-w64, Release) or brings it up to date; the
# tests' build-mingw is optimised less, to keep CI short, and is not packed.
#
# Usage: package-windows.sh [--check] [OUTPUT.zip]
#   OUTPUT.zip defaults to build-windows/aquasim-windows.zip.
#   --check then unpacks the zip into two scratch folders whose names hold letters beyond ASCII and
#   a space ("Spiele-Über", "Мои игры", as a user's download folder may) and runs the game from each
#   under wine for a few seconds without a display (the game runs its frames without a window): it
#   must load every file of its data tree, still run when asked to stop, and finish normally.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"

check=0
output=""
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
mkdir -p "$stage/aquasim/bin"
cp "$program" "$stage/aquasim/bin/aquasim.exe"
# The data tree as committed: not the image cache the game writes into it while it runs.
(cd "$root" && tar -cf - --exclude=repo/images/cache repo) | tar -xf - -C "$stage/aquasim"
rm -f "$output"
(cd "$stage" && zip -qr -X "$output" aquasim)
echo "$output"

[ "$check" = 1 ] || exit 0

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
prefix="${AQUASIM_WINEPREFIX:-$stage/prefix}"
# Wine stores Windows file names on the Unix side in the locale's character set: UTF-8 holds them all.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    [ -f "$prefix/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
) 9>"$prefix.lock"

# One run of the unpacked game: true when it loaded every file of its data tree, was still running
# when the INT came (timeout's status 124: it neither crashed nor quit on its own) and then finished
# normally. The saves of a fresh user fail to load (there are none yet); nothing else may.
run_from() {
    local place="$1" log="$2" status
    mkdir -p "$place"
    python3 -m zipfile -e "$output" "$place"
    # Started from another folder: the program finds its data from its own place, not the current one.
    # Standard output is in text mode on Windows: its lines end in CR LF.
    set +o pipefail
    (cd "$stage" && timeout -s INT 10 "$wine" "$place/aquasim/bin/aquasim.exe" 2>&1 | tr -d '\r' >"$log"
     exit "${PIPESTATUS[0]}") && status=0 || status=$?
    set -o pipefail
    local loaded=1 name
    for name in config/game.ini db/thermo.json db/prototypes.json db/quests.json lang/en.json; do
        grep -qx "Loading:   /repo/$name" "$log" || loaded=0
    done
    [ "$status" = 124 ] && [ "$loaded" = 1 ] && grep -qx -- '---- Finished ----' "$log" &&
        awk '/^    \.\.\. failed$/ && previous !~ /^Loading:   \/saves\// { bad = 1 } { previous = $0 }
             END { exit bad }' "$log"
}

failed=0
for folder in "Spiele-Über" "Мои игры"; do
    log="$stage/run-$folder.log"
    if run_from "$stage/$folder" "$log"; then
        echo "the unpacked game ran from \"$stage/$folder\" and finished normally"
    else
        echo "the unpacked game did not run as it should from \"$stage/$folder\"; its output:" >&2
        tail -40 "$log" >&2
        failed=1
    fi
done
[ -n "${AQUASIM_WINEPREFIX:-}" ] || "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
exit $failed
