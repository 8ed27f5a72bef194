#!/usr/bin/env python3
"""Keeps the libFuzzer build compiling without building it: every source the
fuzz targets are built from (their libraries' too) goes through clang-14 in
syntax-only mode, with the libfuzzer preset's own flags, so that code GCC
takes and clang with libstdc++ refuses fails here rather than in the next
fuzzing run.

  check-fuzz-syntax.py [--jobs N] TARGET...

Configures build/libfuzzer (nothing is compiled), asks ninja for the commands
that build the targets and runs their compile steps with -fsyntax-only.
Prints each failing source with clang's errors; exits 1 when any failed.
"""
import argparse
import concurrent.futures
import os
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "libfuzzer")


def syntax_command(line):
    """The source and the compile step of a ninja command line as a
    syntax-only run of the compiler itself (no launcher, no object, no
    dependency file), or None for a step that compiles nothing."""
    words = shlex.split(line)
    compilers = [i for i, word in enumerate(words) if os.path.basename(word).startswith("clang")]
    if not compilers or "-c" not in words or words.index("-c") + 1 >= len(words):
        return None
    source = words[words.index("-c") + 1]
    words = words[compilers[0]:]
    command = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MT", "-MF"):
            skip = True
        elif word not in ("-MD", "-c"):
            command.append(word)
    # Warnings are the real build's business; only errors matter here.
    return source, command + ["-fsyntax-only", "-w"]


def check(step):
    source, command = step
    result = subprocess.run(command, cwd=BUILD, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return source, result.returncode, result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("targets", nargs="+")
    options = parser.parse_args()

    subprocess.run(["cmake", "--preset", "libfuzzer"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    lines = subprocess.run(["ninja", "-C", BUILD, "-t", "commands"] + options.targets, check=True,
                           stdout=subprocess.PIPE, text=True).stdout.splitlines()
    commands = [step for step in map(syntax_command, lines) if step is not None]
    if not commands:
        print("check-fuzz-syntax: no compile steps for " + " ".join(options.targets))
        return 1

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for source, status, output in pool.map(check, commands):
            if status != 0:
                failed += 1
                print("check-fuzz-syntax: %s\n%s" % (os.path.relpath(source, ROOT), output), end="")
    if failed:
        print("check-fuzz-syntax: %d of %d sources do not compile with clang" % (failed, len(commands)))
        return 1
    print("check-fuzz-syntax: %d sources compile with clang" % len(commands))
    return 0


if __name__ == "__main__":
    sys.exit(main())
