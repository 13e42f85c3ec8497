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
# No debugger on a crash, no Mono or Gecko installers when the prefix is made, and no window system
# unless AQUASIM_WINE_DISPLAY is set: then the program's windows go to the X display in DISPLAY,
# and the prefix's wine server is ended after the run, since it holds that display's connection.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG=-all
[ -n "${AQUASIM_WINE_DISPLAY:-}" ] || unset DISPLAY
unset WAYLAND_DISPLAY

# Programs running side by side share the prefix: the first makes it while the others wait.
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$wine" wineboot --init >/dev/null 2>&1
        # Windows on a display without a window manager: wine places them itself, instead of
        # waiting for a manager's answer each time a window is shown or hidden.
        [ -z "${AQUASIM_WINE_DISPLAY:-}" ] ||
            "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    fi
) 9>"$WINEPREFIX.lock"

output="$(mktemp)"
"$wine" "$program" "$@" 2>&1 | tee "$output"
status=1
# A program whose filter matched nothing reports "0 tests" passed: that proves nothing, so it fails.
if grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
    status=0
fi
rm -f "$output"
[ -z "${AQUASIM_WINE_DISPLAY:-}" ] || [ -n "$scratch" ] || "$(dirname "$wine")/wineserver" -k 2>/dev/null
[ -z "$scratch" ] || { WINEPREFIX="$scratch/prefix" "$(dirname "$wine")/wineserver" -k 2>/dev/null; rm -rf "$scratch"; }
exit $status
