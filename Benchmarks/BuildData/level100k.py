#!/usr/bin/env python3
"""Build.Level100k: vorna-build-data on a level of 100,000 game objects with
transforms (100 roots of 1,000 children each), against the player loading
the folder it wrote, each timed whole with its peak memory, in one run.

The figures that count are the ratios builder / player: time and peak
resident memory. The description is written with game objects as objects,
the demo's managers and the engine assembly, as a game's would be.

usage: level100k.py BUILD_DATA PLAYER ENGINE_ASSEMBLY DEMO_DESCRIPTION [--roots N] [--children N]
Prints one JSON object.
"""
import argparse
import json
import os
import subprocess
import tempfile
import time


def timed(command, cwd):
    """Wall seconds and peak resident kilobytes of one child run."""
    start = time.monotonic()
    child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    err = child.stderr.read().decode(errors="replace")
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s failed: %s" % (command[0], err[-2000:]))
    return seconds, usage.ru_maxrss


def read_description(path):
    """The description as vorna-build-data reads it: JSON whose "//" and
    "/* */" comments outside strings are skipped."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    out, at, quoted = [], 0, False
    while at < len(text):
        c = text[at]
        if quoted:
            out.append(c)
            if c == "\\":
                out.append(text[at + 1:at + 2])
                at += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            out.append(c)
        elif text.startswith("//", at):
            end = text.find("\n", at)
            at = len(text) if end < 0 else end
            continue
        elif text.startswith("/*", at):
            end = text.find("*/", at + 2)
            if end < 0:
                raise SystemExit("%s: a comment that never ends" % path)
            at = end + 2
            continue
        else:
            out.append(c)
        at += 1
    return json.loads("".join(out))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_data")
    parser.add_argument("player")
    parser.add_argument("engine")
    parser.add_argument("demo")
    parser.add_argument("--roots", type=int, default=100)
    parser.add_argument("--children", type=int, default=1000)
    args = parser.parse_args()

    demo = read_description(args.demo)
    managers = [m for m in demo["managers"] if m["class"] != "ScriptMapper"]
    for manager in managers:
        if manager["class"] == "BuildSettings":
            manager["fields"]["levels"] = ["Scenes/Level100k.scn"]
    roots = [{"gameObject": "Root%d" % r, "position": [r, 0, 0],
              "children": [{"gameObject": "Child%d" % c, "position": [0, c * 0.01, 0]}
                           for c in range(args.children - 1)]}
             for r in range(args.roots)]
    description = {"managers": managers, "levels": [{"objects": roots}],
                   "assemblies": [os.path.abspath(args.engine), os.path.abspath(args.engine) + ".mdb"]}

    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "level100k.json"), "w") as f:
            json.dump(description, f)
        build_seconds, build_kb = timed([os.path.abspath(args.build_data), "level100k.json", "Data"], scratch)
        load_seconds, load_kb = timed([os.path.abspath(args.player), "--data", os.path.join(scratch, "Data"),
                                       "--frames", "1"], scratch)
        size = os.path.getsize(os.path.join(scratch, "Data", "mainData"))
    print(json.dumps({
        "case": "Build.Level100k",
        "objects": 2 * args.roots * args.children,
        "mainData_bytes": size,
        "build_s": round(build_seconds, 3), "build_peak_mb": round(build_kb / 1024, 1),
        "load_s": round(load_seconds, 3), "load_peak_mb": round(load_kb / 1024, 1),
        "time_ratio": round(build_seconds / load_seconds, 2),
        "memory_ratio": round(build_kb / load_kb, 2),
        "goal": {"time_ratio": 5.0, "memory_ratio": 2.0},
        "loadavg": os.getloadavg()[0],
    }, indent=1))


if __name__ == "__main__":
    main()
