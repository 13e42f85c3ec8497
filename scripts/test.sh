#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs all tests, then
# cross-builds for Windows (optimised, without sanitizers) and runs every Windows test program under
# wine64, headless, in a scratch wine prefix inside that build. Any failing test fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
ensure_packages

# Every library is compiled twice (Linux and Windows): through the compiler cache a second run on the
# same machine compiles only what changed, from this checkout or from another clone of it (paths
# below the checkout are hashed relative to it; the test sources that name the checkout's folder in
# their code compile again in another clone).
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Line tables (-g1) are all the sanitizers' reports need, and compile a fifth faster than -g. The
# test programs' own code is not optimised (the libraries are): it compiles in half the time.
# Each test program runs whole, once: starting a sanitized program costs more than most tests.
build="$root/build-asan"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DAQUASIM_SANITIZE=ON -DAQUASIM_BENCH=OFF -DAQUASIM_WHOLE_TEST_PROGRAMS=ON -DAQUASIM_TEST_CODE_FLAGS=-O0
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)

# The Windows build: each test program is one CTest entry run through scripts/wine-gtest.sh, which
# passes only on GoogleTest's summary line; the prefixes (one headless, one for the platform entry
# on a virtual X display, one the OpenGL entries share) are made afresh in the build folder, never
# in ~/.wine.
windows="$root/build-mingw"
# Optimised at -O1: every library is compiled a second time here, and -O3 would cost CI about three
# more minutes on 2 cores; scripts/package-windows.sh builds the game it packs at full optimisation.
cmake -S "$root" -B "$windows" -G Ninja "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" \
    -DAQUASIM_BENCH=OFF -DAQUASIM_TEST_CODE_FLAGS=-O0
cmake --build "$windows" -j "$jobs"
rm -rf "$windows"/wineprefix "$windows"/wineprefix-*
(cd "$windows" && ctest --output-on-failure -j "$jobs" --timeout 600)

# With AQUASIM_RELEASE_TESTS=1, every test program is also built optimised without sanitizers for
# Linux and run (the Windows run above covers only some of them, at -O1): a third build
# of every library, too long for CI's time on 2 cores, so it is asked for, not the default.
if [ "${AQUASIM_RELEASE_TESTS:-0}" = 1 ]; then
    release="$root/build-release-tests"
    cmake -S "$root" -B "$release" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DAQUASIM_BENCH=OFF \
        -DAQUASIM_WHOLE_TEST_PROGRAMS=ON
    programs=$(cmake --build "$release" --target help | sed -n 's/^\(tests_[a-z0-9_]*\): .*/\1/p')
    cmake --build "$release" -j "$jobs" --target $programs
    # The entries of the program, the tools and the fuzz replays need targets not built here.
    (cd "$release" && ctest --output-on-failure -j "$jobs" --timeout 600 -E '^(tools|program|fuzz)\.')
fi
