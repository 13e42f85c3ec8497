#!/usr/bin/env python3
"""What scripts/wine-gtest.sh makes of a run: it passes only when the program's pass line came, wine
ended with status 0 (or was killed by its server after that line, as a slow exit is) and reported no
unhandled exception, and a failure's last line names why (the line of wine's report among it); a
start that wine lost before the program ran, or a failing run in which wine could not map its shared page
into a process of its own, is run once more.

usage: WineGtestVerdicts.py WINE_GTEST WORK [PASS_THEN_FAULT]

The table runs each case through a stand-in for wine64 (first on PATH) that runs the case's own
small program, a shell script, as the host's shell would: what a run printed and how it ended is
then exactly as the case says, which a real wine cannot be asked for. With PASS_THEN_FAULT (the
Windows program PassThenFault.exe), the same rules hold for runs under the real wine64, on the
prefix in AQUASIM_WINEPREFIX if set: one whose program faults after GoogleTest's summary, one that
exits 3 after it."""
import os
import shutil
import stat
import subprocess
import sys

PASSED = "[  PASSED  ] 3 tests."
# Wine's report as it came in a platform_gl run that passed through a crash.
PAGE_FAULT = ("wine: Unhandled page fault on read access to 0000000000000008 at address 000000031CAA2391 "
              "(thread 007c), starting debugger...")
STACK_OVERFLOW = "wine: Unhandled stack overflow at address 000000007B012345 (thread 0024), starting debugger..."
REPLAY_PASS = "^[0-9]+ seeds and [0-9]+ mutated inputs ran cleanly"
REPLAY_LINE = "12 seeds and 4000 mutated inputs ran cleanly"
SHARED_PAGE = "0024:err:virtual:map_user_shared_data failed to map the shared user data: c0000018"
RUN_AGAIN = "running it once more"

# A stand-in for wine64: makes a prefix on "wineboot", else runs the program, a shell script.
FAKE_WINE = """#!/bin/sh
if [ "$1" = wineboot ]; then touch "$WINEPREFIX/system.reg"; exit 0; fi
exec sh "$@"
"""


def run_text(lines, status, crlf=False):
    """The shell text of a run that prints the lines (the program's with CRLF endings if asked, as a
    Windows program writes them; wine's own with LF) and ends with that status."""
    text = ""
    for line in lines:
        ending = "\\r\\n" if crlf and not line.startswith(("wine:", "0024:")) else "\\n"
        text += "printf '%%s%s' '%s'\n" % (ending, line.replace("'", "'\\''"))
    return text + "exit %d\n" % status


def program_text(runs):
    """A program whose nth run behaves as runs[n] says (the last one from then on), counted in a file
    beside it: how a wine start lost before the program ran is followed by a run that goes well."""
    text = 'count="$0.count"\nn=$(cat "$count" 2>/dev/null || echo 0)\necho $((n + 1)) >"$count"\n'
    for index, run in enumerate(runs[:-1]):
        text += 'if [ "$n" -eq %d ]; then\n%sfi\n' % (index, run_text(*run))
    return text + run_text(*runs[-1])


# name, the runs (lines, status[, CRLF]), AQUASIM_WINE_PASS, passes, what the script's output holds
CASES = [
    ("GoogleTest passed, status 0", [(["[==========] 3 tests ran.", PASSED], 0, True)], None, True, []),
    ("a fault after the summary, status 0", [([PASSED, PAGE_FAULT], 0)], None, False,
     ["the program's pass line came, but wine reported an exception that nothing handled",
      "wine's report: \"%s\"" % PAGE_FAULT]),
    ("a fault after the summary, status 5", [([PASSED, PAGE_FAULT], 5, True)], None, False,
     ["wine ended with status 5", "wine's report: \"%s\"" % PAGE_FAULT]),
    ("a fault in another process of the run, before the summary", [([STACK_OVERFLOW, PASSED], 0)], None, False,
     ["wine's report: \"%s\"" % STACK_OVERFLOW]),
    ("the summary, then status 3", [([PASSED], 3, True)], None, False,
     ["wine ended with status 3", "the program's pass line came, but wine's status was not 0"]),
    ("the summary, then status 1", [([PASSED], 1)], None, False,
     ["wine ended with status 1; the program's pass line came, but wine's status was not 0"]),
    ("the summary, then SIGKILL from wine's server to a slow exit", [([PASSED], 137, True)], None, True,
     ["with SIGKILL after its pass line", "counted as passed"]),
    ("a fault after the summary, then SIGKILL", [([PASSED, PAGE_FAULT], 137)], None, False,
     ["wine ended with signal 9 (KILL)", "wine's report: \"%s\"" % PAGE_FAULT]),
    ("a fault after the summary, after a line not ended, then SIGKILL", [([PASSED, "still writing" + PAGE_FAULT], 137)],
     None, False, ["wine ended with signal 9 (KILL)", "wine's report: \"%s\"" % PAGE_FAULT]),
    ("SIGKILL before the summary", [(["[ RUN      ] A.B"], 137)], None, False,
     ["wine ended with signal 9 (KILL); the program ran, but its pass line did not come"]),
    ("a failed test", [([PASSED, "[  FAILED  ] 1 test, listed below:"], 1)], None, False,
     ["the program ran, but its pass line did not come"]),
    ("no test matched the filter", [(["[  PASSED  ] 0 tests."], 0)], None, False,
     ["the program ran, but its pass line did not come"]),
    ("the replay's pass line, status 0", [(["replaying", REPLAY_LINE], 0, True)], REPLAY_PASS, True, []),
    ("the replay's pass line, then a fault", [([REPLAY_LINE, PAGE_FAULT], 0)], REPLAY_PASS, False,
     ["wine's report: \"%s\"" % PAGE_FAULT]),
    ("the replay's pass line, then SIGKILL", [([REPLAY_LINE], 137)], REPLAY_PASS, True, ["counted as passed"]),
    ("the replay's pass line, then status 1", [([REPLAY_LINE], 1)], REPLAY_PASS, False,
     ["the program's pass line came, but wine's status was not 0"]),
    ("the replay without its pass line", [(["replaying"], 0)], REPLAY_PASS, False,
     ["the program ran, but its pass line did not come"]),
    ("a silent start lost, then a run that passes", [([], 0), ([PASSED], 0)], None, True,
     ["ended with status 0 and without a word", RUN_AGAIN]),
    ("the shared page not mapped, then a run that passes", [([SHARED_PAGE], 1), ([PASSED], 0)], None, True,
     ["could not map the system's shared page", RUN_AGAIN]),
    ("the shared page not mapped for the desktop, a test failing for it, then a run that passes",
     [([SHARED_PAGE, "[ RUN      ] A.B", "[  FAILED  ] A.B"], 1), ([PASSED], 0)], None, True,
     ["a process it started for", RUN_AGAIN]),
    ("the shared page not mapped for the desktop twice", [([SHARED_PAGE, "[  FAILED  ] A.B"], 1)], None, False,
     [RUN_AGAIN, "the program ran, but its pass line did not come"]),
    ("the shared page not mapped for the desktop, the run passing", [([SHARED_PAGE, PASSED], 0)], None, True, []),
    ("a silent start lost, then a fault after the summary", [([], 0), ([PASSED, PAGE_FAULT], 0)], None, False,
     [RUN_AGAIN, "wine's report: \"%s\"" % PAGE_FAULT]),
    ("two silent starts", [([], 0)], None, False,
     [RUN_AGAIN, "the program said nothing"]),
]


def verdict(script, program, env, arguments=()):
    """The script's status and output for a run of the program."""
    done = subprocess.run([script, program] + list(arguments), env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=600)
    return done.returncode, done.stdout.decode(errors="replace")


def check(name, status, output, passes, holds):
    """The failures of one case: the verdict, and the lines the output must hold."""
    failures = []
    if (status == 0) != passes:
        failures.append("%s: the script %s (status %d):\n%s" % (name, "failed" if passes else "passed", status, output))
    failures += ["%s: the script's output lacks %r:\n%s" % (name, text, output) for text in holds if text not in output]
    return failures


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    script, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    bin_folder = os.path.join(work, "bin")
    os.makedirs(os.path.join(work, "prefix"))
    os.makedirs(bin_folder)
    wine = os.path.join(bin_folder, "wine64")
    with open(wine, "w") as f:
        f.write(FAKE_WINE)
    os.chmod(wine, os.stat(wine).st_mode | stat.S_IXUSR)

    failures = []
    base = {k: v for k, v in os.environ.items() if not k.startswith("AQUASIM_")}
    for index, (name, runs, pass_line, passes, holds) in enumerate(CASES):
        program = os.path.join(work, "case%02d.exe" % index)
        with open(program, "w") as f:
            f.write(program_text(runs))
        env = dict(base, PATH=bin_folder + os.pathsep + base.get("PATH", ""),
                   AQUASIM_WINEPREFIX=os.path.join(work, "prefix", "p%02d" % index))
        if pass_line:
            env["AQUASIM_WINE_PASS"] = pass_line
        status, output = verdict(script, program, env)
        found = check(name, status, output, passes, holds)
        failures += found
        print("%s: %s%s" % (name, "passes" if status == 0 else "fails", " (wrong)" if found else ""))

    if len(sys.argv) == 4:
        # Under the real wine, on the prefix the caller names.
        program = os.path.abspath(sys.argv[3])
        real = [("a real fault after the summary", ["fault"],
                 ["wine's report: \"wine: Unhandled page fault on read access to 0000000000000008"]),
                ("a real exit with status 3 after the summary", ["exit3"],
                 ["wine ended with status 3", "the program's pass line came, but wine's status was not 0"])]
        env = dict(base)
        if "AQUASIM_WINEPREFIX" in os.environ:   # else the script makes a scratch prefix for each run
            env["AQUASIM_WINEPREFIX"] = os.environ["AQUASIM_WINEPREFIX"]
        for name, arguments, holds in real:
            status, output = verdict(script, program, env, arguments)
            found = check(name, status, output, False, holds)
            failures += found
            print("%s: %s%s" % (name, "passes" if status == 0 else "fails", " (wrong)" if found else ""))

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
