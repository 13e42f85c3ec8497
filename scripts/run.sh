#!/usr/bin/env bash
# Builds the game in Release and runs it on the bundled data tree repo/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
ensure_packages

build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAQUASIM_TESTS=OFF -DAQUASIM_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target aquasim
# The game finds its data tree as <folder of the program>/../repo/; lay the program out that way.
# The game may be running from there already: the system refuses to write into a running program's
# file, but a file renamed over it leaves the running one alone. So the program is put in place only
# when it changed, and then as a copy beside it renamed over it; a second game started while one runs
# reaches the game, which tells the player itself.
mkdir -p "$root/out/bin"
if ! cmp -s "$build/aquasim" "$root/out/bin/aquasim"; then
    placing="$root/out/bin/.aquasim.$$"
    trap 'rm -f "$placing"' EXIT
    cp "$build/aquasim" "$placing"
    mv -f "$placing" "$root/out/bin/aquasim"
    trap - EXIT
fi
ln -sfn "$root/repo" "$root/out/repo"
cd "$root/out/bin"
# The game runs in its window until it is closed (or SIGINT/SIGTERM). Where nobody can close it (SDL's
# offscreen driver, which SDL also falls back to without a display, or its dummy driver, where the
# game runs headless) the script ends it with SIGINT after AQUASIM_RUN_SECONDS seconds (default 10
# there; 0 runs until closed or Ctrl+C).
limit=0
case "${SDL_VIDEODRIVER:-}" in
offscreen | dummy) limit=10 ;;
*) [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || limit=10 ;;
esac
exec timeout --preserve-status -s INT "${AQUASIM_RUN_SECONDS:-$limit}" ./aquasim "$@"
