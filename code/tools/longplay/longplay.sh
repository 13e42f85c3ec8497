#!/usr/bin/env bash
# Plays the full tank for a long time with the longplay tool and judges the run: the tool's own
# verdicts (memory against the tank's history, warnings and errors of the game's log, the saves
# parsed whole) and no sanitizer report in its output.
# Usage: longplay.sh LONGPLAY window SECONDS [OUT]
#        longplay.sh LONGPLAY headless SECONDS GAMEDAYS [OUT]
#   LONGPLAY the tool's program (a Release build for the window, a sanitized one for headless)
#   OUT      folder for log.txt, the saves and the window run's home (a new temporary one by default;
#            it must not hold saves yet)
# The window run gets a virtual display of its own (scripts/xvfb-run.sh), a home of its own (the
# registry stays out of the user's) and SDL's dummy audio driver, so the mixer runs without a device.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
usage() {
    sed -n '5,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
[ $# -ge 3 ] || usage
tool="$1" mode="$2" seconds="$3"
case "$mode" in
window) [ $# -le 4 ] || usage; out="${4:-}" ;;
headless) [ $# -ge 4 ] && [ $# -le 5 ] || usage; days="$4"; out="${5:-}" ;;
*) usage ;;
esac
[ -x "$tool" ] || { echo "longplay.sh: $tool is not a program" >&2; exit 2; }
[ -n "$out" ] || out="$(mktemp -d "${TMPDIR:-/tmp}/longplay-XXXXXX")"
mkdir -p "$out" || exit 1
out="$(cd "$out" && pwd)"
log="$out/log.txt"
slot="$root/code/bench/data/fulltank"
echo "longplay.sh: $mode run, log in $log"

if [ "$mode" = window ]; then
    mkdir -p "$out/home"
    HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share" \
        SDL_AUDIODRIVER=dummy "$root/scripts/xvfb-run.sh" 1280x1024x24 \
        "$tool" window "$root/repo" "$slot" "$out/saves" "$seconds" >"$log" 2>&1
else
    "$tool" headless "$root/repo" "$slot" "$out/saves" "$days" "$seconds" >"$log" 2>&1
fi
status=$?

grep -E '^longplay (sample|memory|log|saves)|^longplay: ' "$log"
if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$log"; then
    echo "longplay.sh: a sanitizer reported a fault:"
    grep -E -m 5 'AddressSanitizer|LeakSanitizer|runtime error:' "$log"
    status=1
fi
if [ "$status" -ne 0 ]; then
    echo "longplay.sh: FAILED (exit status $status)"
    exit 1
fi
echo "longplay.sh: passed"
