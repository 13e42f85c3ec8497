#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb) and passes on the command's exit status.
# Usage: xvfb-run.sh WIDTHxHEIGHTxDEPTH command [arguments...]
#
# xvfb-run -a is not safe when several run at once: two can pick the same free display number,
# and the Xvfb that loses removes the winner's lock file on its way out, so a third takes over
# the winner's socket and the winner's program loses its display in mid-run. Here Xvfb picks the
# number itself (-displayfd) while the other starts wait on a lock, so every run gets its own.
# The server never resets (-noreset): by default it does when its last client leaves, and a
# program that closes its only connection and opens another (SDL's video system stopped and
# started again) is refused while that reset runs, which on a loaded machine takes long enough.
set -uo pipefail
screen="$1"
shift

work="$(mktemp -d)"
xvfb=""
cleanup() {
    [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkfifo "$work/display"
# The server is this script's own child and gets SIGTERM when the script ends, however it ends
# (setpriv's parent-death signal): SIGKILL, which CTest's timeout sends, skips the EXIT trap, and a
# server left behind would hold its display and its memory for good.
exec 9>"${TMPDIR:-/tmp}/aquasim-xvfb.lock"
flock 9
# The server must not inherit the lock, or the next start would wait for this run to end.
setpriv --pdeathsig TERM Xvfb -displayfd 8 -screen 0 "$screen" -nolisten tcp -noreset \
    8>"$work/display" 9>&- >"$work/xvfb.log" 2>&1 &
xvfb=$!
# The lock is held until the server has taken its number (it writes it once it accepts clients).
read -r number <"$work/display" && echo "$number" >"$work/number"
exec 9>&-
if [ ! -s "$work/number" ]; then
    echo "xvfb-run.sh: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$(cat "$work/number")"
unset XAUTHORITY
"$@"
status=$?
exit $status
