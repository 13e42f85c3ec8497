#!/usr/bin/env bash
# Runs a Windows GoogleTest program under wine64, headless, and passes only when GoogleTest's summary
# says that every test passed: wine's exit status cannot be trusted (a stack overflow can exit 0).
# The wine prefix is AQUASIM_WINEPREFIX (made on first use) or else a scratch folder removed after.
# AQUASIM_WINE_AUDIO picks the program's sound device: "none" (no audio driver loads, so no device
# opens), "null" (wine's ALSA driver on ALSA's null device, from a scratch HOME's .asoundrc) or
# "capture" (the same, writing what plays to a file); unset, wine chooses as it would on the host.
# AQUASIM_WINE_PASS, for a program that is no GoogleTest program (a fuzz replay), is the extended
# regular expression of the line it prints when everything went well, judged instead: it passes
# when that line came and wine reported no unhandled exception (such as one on the way out).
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
# Wine stores a Windows file name on the Unix side in the locale's character set: under the C locale
# a name with a letter beyond ASCII cannot be made at all. UTF-8 holds every name Windows can.
export LC_ALL=C.UTF-8
audio_home=""
case "${AQUASIM_WINE_AUDIO:-}" in
    none) WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv,winepulse.drv,wineoss.drv=d" ;;
    null)
        # Only the ALSA driver, whatever sound server runs on the host; ALSA reads ~/.asoundrc.
        WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winepulse.drv,wineoss.drv=d"
        audio_home="$(mktemp -d)"
        printf 'pcm.!default { type null }\n' >"$audio_home/.asoundrc"
        ;;
    capture)
        # As "null", but ALSA writes what it plays to a file, which AQUASIM_AUDIO_CAPTURE names.
        WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winepulse.drv,wineoss.drv=d"
        audio_home="$(mktemp -d)"
        printf 'pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\n' \
            "$audio_home/capture.raw" >"$audio_home/.asoundrc"
        export AQUASIM_AUDIO_CAPTURE="Z:$audio_home/capture.raw"
        ;;
    "") ;;
    *) echo "wine-gtest.sh: unknown AQUASIM_WINE_AUDIO '$AQUASIM_WINE_AUDIO'" >&2; exit 1 ;;
esac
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
# The scratch HOME serves the program only: the prefix was made with the user's own.
if [ -n "$audio_home" ]; then
    HOME="$audio_home" "$wine" "$program" "$@" 2>&1 | tee "$output"
else
    "$wine" "$program" "$@" 2>&1 | tee "$output"
fi
status=1
if [ -n "${AQUASIM_WINE_PASS:-}" ]; then
    if tr -d '\r' <"$output" | grep -Eq "$AQUASIM_WINE_PASS" && ! grep -q '^wine: Unhandled' "$output"; then
        status=0
    fi
# A program whose filter matched nothing reports "0 tests" passed: that proves nothing, so it fails.
elif grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
    status=0
fi
rm -f "$output"
[ -z "$audio_home" ] || rm -rf "$audio_home"
[ -z "${AQUASIM_WINE_DISPLAY:-}" ] || [ -n "$scratch" ] || "$(dirname "$wine")/wineserver" -k 2>/dev/null
[ -z "$scratch" ] || { WINEPREFIX="$scratch/prefix" "$(dirname "$wine")/wineserver" -k 2>/dev/null; rm -rf "$scratch"; }
exit $status
