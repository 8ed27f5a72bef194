#!/usr/bin/env python3
"""Child runs of vorna-player over a data folder.

  transcript       --frames 5 with standard output a pipe: the console lines
                   match the golden transcript (the device's GL texts masked),
                   and the system log holds the registration line, then the
                   same console lines.
  console_to_file  standard output a file: the console hook stays out, so
                   the system log holds the registration line only.
  screenshot       --screenshot FILE over a landscape variant of the demo:
                   an 8-bit RGB PNG of 960 x 640, every pixel (0, 0, 0).
  startup_failure  a data folder without mainData: the engine's line, status 1.
  window           --window under xvfb-run for a few frames: status 0 and the
                   launch and terminate lines.

The runs leave leak detection off: the process ends after the engine's
teardown, and memory freed after it (the shell's objects, the GL driver's
exit handlers) is left to the process's end by the memory manager.
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

ADDRESS = re.compile(r"0x[0-9a-fA-F]+")
SOURCE_LINE = re.compile(r"\(Filename: (.*) Line: \d+\)")
TIMING = re.compile(r"\d+(\.\d+)? ?ms\b")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def environment():
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def mask(lines):
    """Addresses and timings, and the device's GL texts, which name the
    machine's driver."""
    out = []
    in_extensions = False
    for line in lines:
        line = TIMING.sub("<ms>", ADDRESS.sub("0x…", line))
        line = SOURCE_LINE.sub(r"(Filename: \1 Line: <n>)", line)
        for prefix in ("Renderer:", "Vendor:", "Version:"):
            if line.startswith(prefix):
                out.append(prefix + " <masked>")
                in_extensions = prefix == "Version:"
                break
        else:
            if in_extensions and not line.startswith("Initialize engine version"):
                if not out or out[-1] != "<extensions>":
                    out.append("<extensions>")
                continue
            in_extensions = False
            out.append(line)
    return out


def system_log_lines(home):
    path = os.path.join(home, "Library", "Logs", "system.log")
    if not os.path.exists(path):
        fail("no system log at " + path)
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").replace("\\n", "\n").replace("\\\\", "\\") for line in f]


def run(args, player, home, stdout_file=None, extra=()):
    shutil.rmtree(home, ignore_errors=True)
    command = list(extra) + [player, "--home", home] + args
    if stdout_file is not None:
        with open(stdout_file, "wb") as out:
            result = subprocess.run(command, stdout=out, stderr=subprocess.PIPE, env=environment(), timeout=240)
        with open(stdout_file, "rb") as f:
            stdout = f.read()
    else:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment(),
                                timeout=240)
        stdout = result.stdout
    return result.returncode, stdout.decode("utf-8"), result.stderr.decode("utf-8", "replace")


def read_png(path):
    """Width, height, colour type, bit depth and the raw rows of a
    non-interlaced PNG; filters undone for 8-bit RGB."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, colour, depth, interlace, rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    parser.add_argument("--player", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--xvfb-run")
    options = parser.parse_args()
    os.makedirs(options.scratch, exist_ok=True)
    home = os.path.join(options.scratch, "home")
    data = ["--data", options.data]

    if options.case == "transcript":
        status, stdout, stderr = run(["--frames", "5"] + data, options.player, home)
        if status != 0:
            fail("status %d: %s" % (status, stderr))
        with open(os.path.join(options.golden, "frames5.txt"), encoding="utf-8") as f:
            golden = f.read().split("\n")[:-1]
        # The runtime's folder lines name where the data folder lies.
        lines = [line.replace(os.path.abspath(options.data), "<data>") for line in stdout.split("\n")[:-1]]
        if mask(lines) != golden:
            fail("transcript differs:\n" + "\n".join(mask(lines)))
        logged = system_log_lines(home)
        if not re.fullmatch(r"-> registered mono modules (0x)?[0-9a-fA-F]+", logged[0]):
            fail("first system-log line: " + logged[0])
        # Every console line after the launch's line break, in order.
        console = [line.replace("<data>", os.path.abspath(options.data)) for line in lines[1:]]
        # The system log keeps one entry per console print, a multi-line
        # message in one; blank lines are the console's spacing.
        logged_lines = "\n".join(logged[1:]).split("\n")
        if [line for line in logged_lines if line] != [line for line in console if line]:
            fail("system log:\n" + "\n".join(logged))
    elif options.case == "console_to_file":
        out = os.path.join(options.scratch, "stdout.txt")
        status, stdout, stderr = run(["--frames", "2"] + data, options.player, home, stdout_file=out)
        if status != 0:
            fail("status %d: %s" % (status, stderr))
        if "-> applicationWillTerminate()\n" not in stdout:
            fail("console lines missing from the file: " + stdout)
        logged = system_log_lines(home)
        if len(logged) != 1 or not logged[0].startswith("-> registered mono modules "):
            fail("the console reached the system log:\n" + "\n".join(logged))
    elif options.case == "screenshot":
        builder = os.path.join(os.path.dirname(options.player), "vorna-build-data")
        demo = os.path.join(os.path.dirname(__file__), "..", "..", "Tools", "DemoData", "demo.json")
        with open(demo, encoding="utf-8") as f:
            description = json.load(f)
        for manager in description["managers"]:
            if manager["class"] == "PlayerSettings":
                manager.setdefault("fields", {})["defaultScreenOrientation"] = 3  # landscape left
        landscape = os.path.join(options.scratch, "landscape.json")
        with open(landscape, "w", encoding="utf-8") as f:
            json.dump(description, f)
        folder = os.path.join(options.scratch, "Data")
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run([builder, landscape, folder], check=True, stdout=subprocess.DEVNULL, env=environment())
        shot = os.path.join(options.scratch, "shots", "frame3.png")
        shutil.rmtree(os.path.dirname(shot), ignore_errors=True)
        os.makedirs(os.path.dirname(shot))
        status, stdout, stderr = run(["--frames", "3", "--screenshot", shot, "--data", folder], options.player, home)
        if status != 0:
            fail("status %d: %s" % (status, stderr))
        width, height, colour, depth, interlace, rows = read_png(shot)
        if (width, height, colour, depth, interlace) != (960, 640, 2, 8, 0):
            fail("PNG %dx%d colour %d depth %d" % (width, height, colour, depth))
        if any(any(row) for row in rows):
            fail("a pixel is not (0, 0, 0)")
    elif options.case == "startup_failure":
        empty = os.path.join(options.scratch, "Empty")
        os.makedirs(empty, exist_ok=True)
        status, stdout, stderr = run(["--frames", "1", "--data", empty], options.player, home)
        if status != 1:
            fail("status %d" % status)
        if not stdout.endswith("   engine intialization failed\n"):
            fail("output: " + stdout)
    elif options.case == "window":
        status, stdout, stderr = run(["--window", "--frames", "3"] + data, options.player, home,
                                     extra=[options.xvfb_run, "-a"])
        if status != 0:
            fail("status %d: %s" % (status, stderr))
        lines = stdout.split("\n")
        for expected in ("-> applicationDidFinishLaunching()", "-> applicationDidBecomeActive()",
                         "-> applicationWillTerminate()"):
            if expected not in lines:
                fail("missing %r in:\n%s" % (expected, stdout))
    else:
        fail("unknown case " + options.case)
    print("ok")


if __name__ == "__main__":
    main()
