#!/usr/bin/env bash
# Runs a Windows GoogleTest program under wine64, headless, and passes only when GoogleTest's summary
# says that every test passed, wine's exit status is 0 and wine reported no unhandled exception: the
# status alone cannot be trusted (a stack overflow can exit 0), nor the summary alone (a fault on the
# way out, after it, is reported by wine and may still end with status 0). The one status beside 0
# taken after the summary is SIGKILL from wine's server to a process slow to exit (said so, below).
# The wine prefix is AQUASIM_WINEPREFIX (made on first use) or else a scratch folder removed after.
# AQUASIM_WINE_AUDIO picks the program's sound device: "none" (no audio driver loads, so no device
# opens), "null" (wine's ALSA driver on ALSA's null device, from a scratch HOME's .asoundrc) or
# "capture" (the same, writing what plays to a file); unset, wine chooses as it would on the host.
# AQUASIM_WINE_PASS, for a program that is no GoogleTest program (a fuzz replay), is the extended
# regular expression of the line it prints when everything went well, judged instead of the summary,
# by the same rules otherwise.
# A run that fails ends with a line of this script on why, as far as wine's side tells: wine's exit
# status, what it means, and whether the program ran at all (when it said nothing, wine's own
# errors are the only word on why).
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
# Of wine's own messages only its errors in loading a program, in its memory and in exceptions: a
# program that could not be loaded (a library missing) or that overflowed its stack says so only
# through them. (The errors of the desktop and the services that a run starting the prefix's
# server starts, which inherit the run's output, are left out: without a display they always come.)
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG=-all,err+module,err+virtual,err+seh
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

# The run's output goes to a file, shown as it grows, never through a pipe: the run that starts the
# prefix's wine server also starts its services and desktop, which inherit the run's output and
# live as long as the server, so that a pipe's reader would wait for them, long after the run.
output="$(mktemp)"
started=$(date +%s%N)
run_wine() {
    # The scratch HOME serves the program only: the prefix was made with the user's own.
    if [ -n "$audio_home" ]; then
        HOME="$audio_home" "$wine" "$program" "$@" >"$output" 2>&1 &
    else
        "$wine" "$program" "$@" >"$output" 2>&1 &
    fi
    run=$!
    trap 'kill $run 2>/dev/null' INT TERM
    tail -f -n +1 -s 0.2 --pid=$run "$output"
    wait $run
    wine_status=$?
    trap - INT TERM
}
run_wine "$@"
# Wine's own lines, told apart from the program's: its errors and its fatal messages.
wine_own='^([0-9a-f]{4}:)?err:|^wine( client error)?:|^wineserver|^Read the Wine Developers Guide'
program_line_count() { tr -d '\r' <"$output" | grep -Evc "$wine_own|^\$"; }
# Wine itself can fail before the program runs, which is no fault of the program; it then runs once
# more, said here. Every program run here says something first, so a run that said nothing did not
# get to the program: a wine client whose wine server goes away while it starts (the server crashed,
# or another process on the machine ended it) ends at once with status 0 and without a word, and one
# that finds the place of the system's shared page taken in its address space ends with status 1
# and only wine's own error. The same error in a process wine starts for the program (its desktop,
# which owns every window) leaves the program running without windows, and failing for that.
name=$(basename "$program")
if [ $wine_status -eq 0 ] && [ ! -s "$output" ]; then
    why="ended with status 0 and without a word, as a wine client does whose wine server went away as it"
    why="$why started, before $name ran"
elif [ $wine_status -eq 1 ] && grep -q 'failed to map the shared user data' "$output" &&
     [ "$(program_line_count)" -eq 0 ]; then
    why="could not map the system's shared page into the process (its own error above), before $name ran"
elif [ $wine_status -ne 0 ] && grep -q 'failed to map the shared user data' "$output"; then
    why="could not map the system's shared page into a process it started for $name (its own error above),"
    why="$why which then failed"
else
    why=""
fi
if [ -n "$why" ]; then
    echo "wine-gtest.sh: wine $why: running it once more"
    run_wine "$@"
fi
elapsed=$((($(date +%s%N) - started) / 1000000))
seconds="$((elapsed / 1000)).$(printf %03d $((elapsed % 1000)))"
passed=0
if [ -n "${AQUASIM_WINE_PASS:-}" ]; then
    tr -d '\r' <"$output" | grep -Eq "$AQUASIM_WINE_PASS" && passed=1
# A program whose filter matched nothing reports "0 tests" passed: that proves nothing, so it fails.
elif grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
    passed=1
fi
# Wine's report of an exception nothing handled, in any process of the run (a page fault, a stack
# overflow, an illegal instruction...): the first one names the failure. It is found anywhere in a
# line: it lands after whatever the program had written, a line not yet ended among it.
unhandled=$(tr -d '\r' <"$output" | grep -o -m1 'wine: Unhandled.*')
# Wine's server kills a process still there half a second after its last thread ended: a loaded
# machine can take longer over the host side of its exit (Mesa's teardown in a process that drew).
# SIGKILL after the pass line, without a report of an unhandled exception, is that, not a fault.
ended_late=0
[ $passed -eq 1 ] && [ $wine_status -eq 137 ] && [ -z "$unhandled" ] && ended_late=1
status=1
if [ $passed -eq 1 ] && [ -z "$unhandled" ] && { [ $wine_status -eq 0 ] || [ $ended_late -eq 1 ]; }; then
    status=0
fi
[ $ended_late -eq 0 ] || echo "wine-gtest.sh: wine's server ended $(basename "$program") with SIGKILL after" \
    "its pass line, as it ends a process whose exit outlasts its last thread by half a second: counted as passed"
if [ $status -ne 0 ]; then
    wine_lines=$(tr -d '\r' <"$output" | grep -E "$wine_own" | head -5)
    program_lines=$(program_line_count)
    case $wine_status in
        0) meaning="status 0" ;;
        3) meaning="status 3, the C runtime's abort(), whose own message goes to a console alone" ;;
        5) meaning="status 5 (0xc0000005 cut to a byte: an access violation)" ;;
        53) meaning="status 53 (0xc0000135 cut to a byte: a library the program needs was not found)" ;;
        253) meaning="status 253 (0xc00000fd cut to a byte: a stack overflow)" ;;
        *) if [ "$wine_status" -gt 128 ]; then
               meaning="signal $((wine_status - 128)) ($(kill -l $((wine_status - 128)) 2>/dev/null))"
           else
               meaning="status $wine_status"
           fi ;;
    esac
    if [ "$program_lines" -eq 0 ]; then
        ran="the program said nothing, so wine ended before it ran or it ended before its first line"
    elif [ $passed -eq 0 ]; then
        ran="the program ran, but its pass line did not come"
    elif [ -n "$unhandled" ]; then
        ran="the program's pass line came, but wine reported an exception that nothing handled"
    else
        ran="the program's pass line came, but wine's status was not 0"
    fi
    [ -z "$unhandled" ] || ran="$ran; wine's report: \"$unhandled\""
    echo "wine-gtest.sh: $(basename "$program") failed after $seconds s: wine ended with $meaning; $ran" \
         "(wine's own messages: ${wine_lines:-none})"
fi
rm -f "$output"
[ -z "$audio_home" ] || rm -rf "$audio_home"
[ -z "${AQUASIM_WINE_DISPLAY:-}" ] || [ -n "$scratch" ] || "$(dirname "$wine")/wineserver" -k 2>/dev/null
[ -z "$scratch" ] || { WINEPREFIX="$scratch/prefix" "$(dirname "$wine")/wineserver" -k 2>/dev/null; rm -rf "$scratch"; }
exit $status
