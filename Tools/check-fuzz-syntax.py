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

A third of a syntax-only run is the standard library's headers. Sources
that share their flags share one precompiled header of the standard headers
the project includes; a source that fails with it is checked again without
it, and only that run's errors count. The prefix holds standard headers only:
the project's own headers in it would declare names before a template that
uses them, and clang's two-phase lookup is what this check is for.
"""
import argparse
import concurrent.futures
import hashlib
import os
import re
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


# Groups smaller than this take longer to precompile for than they save.
PCH_MIN_SOURCES = 4
STD_HEADER = re.compile(r"^\s*#\s*include\s*<([a-z_]+)>", re.M)


def standard_headers():
    """The standard headers (no extension) that the project's code includes."""
    names = set()
    for folder in ("Runtime", "Kits", "Classes", "Player", "Tools"):
        for root, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                        names.update(STD_HEADER.findall(f.read()))
    return sorted(names)


def flags_of(step):
    source, command = step
    return tuple(word for word in command if word != source)


def precompile(flags, prefix, folder):
    """A precompiled header of the prefix built with the group's flags, or
    None when clang refuses it (the group is then checked without one)."""
    key = hashlib.sha1("\0".join(flags).encode()).hexdigest()[:16]
    output = os.path.join(folder, key + ".pch")
    compile_flags = [word for word in flags if word not in ("-fsyntax-only", "-w")]
    result = subprocess.run(compile_flags + ["-w", "-x", "c++-header", prefix, "-o", output], cwd=BUILD,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return output if result.returncode == 0 else None


def run(command):
    result = subprocess.run(command, cwd=BUILD, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def check(item):
    (source, command), pch = item
    if pch:
        status, output = run(command[:1] + ["-include-pch", pch] + command[1:])
        if status == 0:
            return source, status, output
    status, output = run(command)
    return source, status, output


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

    groups = {}
    for step in commands:
        groups.setdefault(flags_of(step), []).append(step)
    folder = os.path.join(BUILD, "syntax-pch")
    os.makedirs(folder, exist_ok=True)
    prefix = os.path.join(folder, "standard.h")
    with open(prefix, "w") as f:
        f.write("".join("#include <%s>\n" % name for name in standard_headers()))
    shared = [flags for flags, steps in groups.items() if len(steps) >= PCH_MIN_SOURCES]

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        pchs = dict(zip(shared, pool.map(lambda flags: precompile(flags, prefix, folder), shared)))
        items = [(step, pchs.get(flags_of(step))) for step in commands]
        for source, status, output in pool.map(check, items):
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
