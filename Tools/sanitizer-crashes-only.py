#!/usr/bin/env python3
"""Tells whether every test of the last ctest run failed only because the
leak checker itself crashed.

LeakSanitizer stops every thread at exit to scan their stacks; now and then its
tracer dies inside the sanitizer runtime ("Tracer caught signal 11") after the
test itself has passed, and the process ends as if the test had failed. That
is no finding about our code, so ./test.sh runs such tests once more. Any other
failure, or a leak the checker did report, counts as a real failure.

Usage: sanitizer-crashes-only.py BUILD_DIR
Prints the tests concerned and exits 0 when all failures are such crashes;
exits 1 otherwise (or when there is nothing to judge).
"""
import os
import re
import sys

CRASH = "LeakSanitizer has encountered a fatal error"
FINDINGS = ("ERROR: LeakSanitizer: detected memory leaks", "ERROR: AddressSanitizer",
            "runtime error:", "[  FAILED  ]")


def outputs_by_test(log_text):
    """The output ctest recorded for each test, by name."""
    outputs = {}
    pattern = re.compile(r"^\d+/\d+ Testing: (.+)$", re.M)
    starts = [(m.start(), m.group(1)) for m in pattern.finditer(log_text)]
    for i, (start, name) in enumerate(starts):
        end = starts[i + 1][0] if i + 1 < len(starts) else len(log_text)
        outputs[name] = log_text[start:end]
    return outputs


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    temporary = os.path.join(sys.argv[1], "Testing", "Temporary")
    try:
        with open(os.path.join(temporary, "LastTestsFailed.log"), encoding="utf-8") as f:
            failed = [line.strip().split(":", 1)[1] for line in f if ":" in line]
        with open(os.path.join(temporary, "LastTest.log"), encoding="utf-8", errors="replace") as f:
            outputs = outputs_by_test(f.read())
    except OSError:
        return 1
    if not failed:
        return 1
    for name in failed:
        output = outputs.get(name, "")
        if CRASH not in output or any(finding in output for finding in FINDINGS):
            return 1
        # The managed runner's summary: "N passed, M failed".
        if re.search(r"\b[1-9][0-9]* failed\b", output):
            return 1
    for name in failed:
        print("the leak checker crashed after %s; running it again" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
