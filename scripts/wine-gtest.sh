#!/usr/bin/env bash
# Runs a Windows GoogleTest program under wine64, headless, and passes only when GoogleTest's summary
# says that every test passed: wine's exit status cannot be trusted (a stack overflow can exit 0).
# The wine prefix is AQUASIM_WINEPREFIX (made on first use) or else a scratch folder removed after.
# Usage: wine-gtest.sh program.exe [GoogleTest arguments...]
set -uo pipefail
program="$1"
shift

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
scratch=""
if [ -n "${AQUASIM_WINEPREFIX:-}" ]; then
    export WINEPREFIX="$AQUASIM_WINEPREFIX"
else
    scratch="$(mktemp -d)"
    export WINEPREFIX="$scratch/prefix"
fi
# No debugger on a crash, no Mono or Gecko installers when the prefix is made, no window system.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

# Programs running side by side share the prefix: the first makes it while the others wait.
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
) 9>"$WINEPREFIX.lock"

output="$(mktemp)"
"$wine" "$program" "$@" 2>&1 | tee "$output"
status=1
if grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
    status=0
fi
rm -f "$output"
[ -z "$scratch" ] || { WINEPREFIX="$scratch/prefix" "$(dirname "$wine")/wineserver" -k 2>/dev/null; rm -rf "$scratch"; }
exit $status
