#!/usr/bin/env bash
# Rewrites the golden images of the pixel tests from what the program draws now, on purpose: after
# a change that alters the pictures. Look at every rewritten image (git status shows which) before
# committing it. Arguments narrow the run to test names matching a ctest regular expression.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build-asan}"
jobs="${JOBS:-$(nproc)}"
if [ ! -d "$build" ]; then
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
        -DAQUASIM_SANITIZE=ON -DAQUASIM_BENCH=OFF
fi
# The programs that hold pixel tests against files under a golden/ folder.
targets=()
for folder in "$root"/code/tests/*/golden; do
    targets+=("tests_$(basename "$(dirname "$folder")")")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
cd "$build"
AQUASIM_REWRITE_GOLDEN=1 ctest -j "$jobs" --output-on-failure -R "${1:-Picture|Pixel|Golden}"
git -C "$root" status --short -- 'code/tests/*/golden'
