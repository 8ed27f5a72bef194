#!/usr/bin/env python3
"""The managed test runner's report, checked on its probe fixture.

    check_runner_report.py HOST --bundle DIR

Runs HOST (vorna_managed_tests) on VornaTests.RunnerProbe, whose tests pass
and fail in known ways, and checks that every failure is printed with its
text, that the closing line counts them and that the exit status says so.
"""
import subprocess
import sys

FIXTURE = "VornaTests.RunnerProbe"
# Each failure's line starts with one of these; the rest is the failure's text.
FAILURES = [
    "FAIL RunnerProbe.FailsAnAssertion: the probe's failing assertion",
    "FAIL RunnerProbe.Raises: System.InvalidOperationException: the probe's exception",
    "FAIL RunnerProbe.Adds(2, 2): ",
]
CLOSING = "2 passed, 3 failed"


def check(returncode, output):
    problems = []
    lines = output.splitlines()
    for expected in FAILURES:
        if not any(line.startswith(expected) for line in lines):
            problems.append("no line starting %r" % expected)
    reported = [line for line in lines if line.startswith("FAIL ")]
    if len(reported) != len(FAILURES):
        problems.append("%d failures reported, %d expected: %r" % (len(reported), len(FAILURES), reported))
    # An assertion's text may run over two lines.
    adds = [i for i, line in enumerate(lines) if line.startswith(FAILURES[2])]
    if adds:
        text = " ".join(lines[adds[0]:adds[0] + 2])[len(FAILURES[2]):]
        if "5" not in text or "4" not in text:
            problems.append("the result case's failure does not name both values: %r" % text)
    closing = [line for line in lines if line.endswith(" failed") and " passed, " in line]
    if closing != [CLOSING]:
        problems.append("closing lines %r, expected [%r]" % (closing, CLOSING))
    if returncode != 1:
        problems.append("exit status %d, expected 1" % returncode)
    return problems


def main():
    if len(sys.argv) != 4 or sys.argv[2] != "--bundle":
        print(__doc__)
        return 2
    run = subprocess.run([sys.argv[1], "--bundle", sys.argv[3], "--fixture", FIXTURE],
                         capture_output=True, text=True, errors="replace")
    problems = check(run.returncode, run.stdout)
    if problems:
        sys.stdout.write(run.stdout)
        for problem in problems:
            print("runner report: " + problem)
        return 1
    print("the runner's report of %s is as expected" % FIXTURE)
    return 0


if __name__ == "__main__":
    sys.exit(main())
