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
exec ./aquasim "$@"
