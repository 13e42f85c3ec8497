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
mkdir -p "$root/out/bin"
cp "$build/aquasim" "$root/out/bin/aquasim"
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
