#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each, side by side with the peer libraries it names.
# Peers (zlib, libdeflate, RapidJSON, Lua, stb_dxt, libsquish, stb_image, libspng) are installed here only; the game never links them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
ensure_packages libdeflate-dev rapidjson-dev lua5.4 liblua5.4-dev libstb-dev libsquish-dev libspng-dev libassimp-dev

build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAQUASIM_TESTS=OFF -DAQUASIM_BENCH=ON
cmake --build "$build" -j "$(nproc)"
filter="${1:-}"
for bench in "$build"/code/bench/bench_*; do
    [ -x "$bench" ] || continue
    [ -n "$filter" ] && [[ "$(basename "$bench")" != *"$filter"* ]] && continue
    echo "=== $(basename "$bench")"
    "$bench" --benchmark_counters_tabular=true
done
