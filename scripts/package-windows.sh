#!/usr/bin/env bash
# Packs the Windows game into a zip that runs from any folder it is unpacked to: aquasim/bin/
# holds aquasim.exe (its runtime linked in), aquasim/repo/ the data tree it finds beside its folder.
# Builds build-windows first (cross-compiled with mingw-w64, Release) or brings it up to date; the
# tests' build-mingw is optimised less, to keep CI short, and is not packed.
#
# Usage: package-windows.sh [--check] [OUTPUT.zip]
#   OUTPUT.zip defaults to build-windows/aquasim-windows.zip.
#   --check then unpacks the zip into a scratch folder whose name holds a space and runs the game
#   there under wine for a few seconds without a display (the game runs its frames without a
#   window): it must load its data tree and finish normally.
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

place="$stage/unpacked here"
mkdir -p "$place"
python3 -m zipfile -e "$output" "$place"
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
prefix="${AQUASIM_WINEPREFIX:-$stage/prefix}"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    [ -f "$prefix/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
) 9>"$prefix.lock"
log="$stage/run.log"
# Started from another folder: the program finds its data from its own place, not the current one.
# Standard output is in text mode on Windows: its lines end in CR LF.
(cd "$stage" && timeout -s INT 10 "$wine" "$place/aquasim/bin/aquasim.exe" 2>&1 | tr -d '\r' >"$log") || true
[ -n "${AQUASIM_WINEPREFIX:-}" ] || "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
# The saves of a fresh user fail to load (there are none yet); every file of the data tree loads.
if grep -q '^Loading:   /repo/db/prototypes.json$' "$log" && grep -q '^---- Finished ----$' "$log" &&
    ! grep -A1 '^Loading:   /repo/' "$log" | grep -q '^    \.\.\. failed$'; then
    echo "the unpacked game ran from \"$place\" and finished normally"
    exit 0
fi
echo "the unpacked game did not run as it should; its output:" >&2
tail -40 "$log" >&2
exit 1
