#!/usr/bin/env python3
"""A level replayed under its input file, twice, by the player: the runs
must agree to the pixel, and the captures must show what the case list asks.

The case list, Content/Input/<Level>.replay.json:

  {
    "level": 2,                  the level the run starts in (its index in
                                 Content/Project.json; 0 when left out): the
                                 data folder is built again with that level
                                 first, so that no menu stands before it
    "input": "<file>",           the input file beside the case list
                                 (<Level>.txt when left out)
    "frames": 120,               frames to run, start-up's included
    "captures": [30, 90, ...],   frames to capture (each at most "frames")
    "differ": [[30, 90], ...],   pairs of captures that must differ: their
                                 hashes, and more than 1 % of their pixels
                                 (of a box's, when a third item
                                 [x0, y0, x1, y1] names one)
    "colours": [                 boxes whose mean colour is checked
      {"frame": 100, "box": [x0, y0, x1, y1], "colour": [r, g, b], "tolerance": 40}
    ],                           (pixels, from the top left, x1 and y1 past
                                 the box)
    "probe": {"level": 4, "script": "<class>"}
                                 a behaviour of the tests' assembly (given by
                                 --probe-assembly) placed on an object of its
                                 own in that level (its index in
                                 Content/Project.json), for this run only:
                                 what the replay needs that no input line
                                 gives; the shipped data never holds it
  }

Each run has a fresh --home. Both runs must end with status 0, write the
same hash file byte for byte, and no capture may be one flat colour (a frame
that cleared and drew nothing).

usage: replay_test.py CASES --player P --builder B --content-source DIR
                      --content-build DIR --data DIR --scratch DIR --assembly A...
                      [--probe-assembly A...]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read_commented_json(path):
    with open(path, encoding="utf-8") as f:
        return json.loads("".join(line for line in f if not line.lstrip().startswith("//")))


def environment():
    env = dict(os.environ)
    # The player's teardown leaves the driver's and the runtime's memory to
    # the process's end, as the player tests say.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def data_starting_at(options, level, scratch, probe=None):
    """The game's data folder with the level first: Content/ mirrored by
    symbolic links but for Project.json, whose level list has that level
    and level 0 swapped. With a probe, its level gets an object holding it
    and the project's scripts the probe's assemblies."""
    source = os.path.abspath(options.content_source)
    root = os.path.join(scratch, "description")
    shutil.rmtree(root, ignore_errors=True)
    content = os.path.join(root, "Content")
    os.makedirs(content)
    # The built-in resources name engine files beside Content/ ("../Runtime").
    os.symlink(os.path.join(os.path.dirname(source), "Runtime"), os.path.join(root, "Runtime"))
    rewritten = ["Project.json"] + (["ProjectSettings.json"] if probe else [])
    for name in sorted(os.listdir(source)):
        if name not in rewritten:
            os.symlink(os.path.join(source, name), os.path.join(content, name))
    project = read_commented_json(os.path.join(source, "Project.json"))
    levels = project["levels"]
    if not 0 <= level < len(levels):
        fail("the case list's level %d is not one of the %d levels" % (level, len(levels)))
    assemblies = list(options.assembly)
    if probe:
        if not options.probe_assembly:
            fail("the case list has a probe, and no --probe-assembly was given")
        at = probe.get("level", 0)
        if not 0 <= at < len(levels) or "script" not in probe:
            fail("the probe wants a level of the %d and a script: %r" % (len(levels), probe))
        levels[at]["objects"] = levels[at].get("objects", []) + [
            {"gameObject": "ReplayProbe", "components": [{"script": probe["script"]}]}]
        settings = read_commented_json(os.path.join(source, "ProjectSettings.json"))
        names = [os.path.basename(a) for a in options.probe_assembly if a.endswith(".Tests.dll")]
        for manager in settings["managers"]:
            if manager["class"] == "MonoManager":
                manager["fields"]["m_AssemblyNames"] += names
        with open(os.path.join(content, "ProjectSettings.json"), "w", encoding="utf-8") as f:
            json.dump(settings, f, indent=1)
        assemblies += options.probe_assembly
    levels[0], levels[level] = levels[level], levels[0]
    with open(os.path.join(content, "Project.json"), "w", encoding="utf-8") as f:
        json.dump(project, f, indent=1)
    data = os.path.join(scratch, "Data")
    shutil.rmtree(data, ignore_errors=True)
    command = [options.builder]
    for assembly in assemblies:
        command += ["--assembly", assembly]
    command += ["--content", options.content_build, os.path.join(content, "Project.json"), data]
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment())
    if result.returncode != 0:
        fail("vorna-build-data: " + result.stderr.decode("utf-8", "replace"))
    return data


def play(options, data, script, cases, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    home = os.path.join(folder, "home")
    hashes = os.path.join(folder, "hashes.txt")
    command = [options.player, "--home", home, "--data", data, "--input", script,
               "--frames", str(cases["frames"]), "--hashes", hashes]
    for frame in cases["captures"]:
        command += ["--capture", str(frame), os.path.join(folder, "frame%d.png" % frame)]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment(), timeout=600)
    if result.returncode != 0:
        fail("%s: status %d:\n%s\n%s" % (folder, result.returncode, result.stdout.decode("utf-8", "replace")[-3000:],
                                         result.stderr.decode("utf-8", "replace")[-3000:]))
    with open(hashes, "rb") as f:
        return f.read()


def pixels(path):
    import numpy as np
    from PIL import Image
    with Image.open(path) as image:
        return np.asarray(image.convert("RGB")).astype(int)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cases")
    parser.add_argument("--player", required=True)
    parser.add_argument("--builder", required=True)
    parser.add_argument("--content-source", required=True)
    parser.add_argument("--content-build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--assembly", action="append", default=[])
    parser.add_argument("--probe-assembly", action="append", default=[])
    options = parser.parse_args()

    cases = read_commented_json(options.cases)
    level_name = os.path.basename(options.cases)[:-len(".replay.json")]
    script = os.path.join(os.path.dirname(os.path.abspath(options.cases)), cases.get("input", level_name + ".txt"))
    for key in ("frames", "captures"):
        if key not in cases:
            fail("the case list has no \"%s\"" % key)
    if any(frame > cases["frames"] for frame in cases["captures"]):
        fail("a capture after the last frame")
    os.makedirs(options.scratch, exist_ok=True)
    level = cases.get("level", 0)
    probe = cases.get("probe")
    data = data_starting_at(options, level, options.scratch, probe) if level or probe else options.data

    first = play(options, data, script, cases, os.path.join(options.scratch, "first"))
    second = play(options, data, script, cases, os.path.join(options.scratch, "second"))
    if first != second:
        fail("the two runs' hashes differ:\n%s\n%s" % (first.decode(), second.decode()))
    lines = first.decode().split("\n")[:-1]
    if [int(line.split(" ")[0]) for line in lines] != sorted(cases["captures"]):
        fail("one hash line per capture, in frame order: %r" % lines)
    by_frame = {int(line.split(" ")[0]): line.split(" ")[3] for line in lines}

    def frame_pixels(frame):
        return pixels(os.path.join(options.scratch, "first", "frame%d.png" % frame))

    for frame in cases["captures"]:
        image = frame_pixels(frame)
        if (image == image[0, 0]).all():
            fail("frame %d is one flat colour %s" % (frame, tuple(image[0, 0])))
    for pair in cases.get("differ", []):
        a, b = pair[0], pair[1]
        if by_frame[a] == by_frame[b]:
            fail("frames %d and %d have one hash" % (a, b))
        x0, y0, x1, y1 = pair[2] if len(pair) > 2 else (0, 0, None, None)
        changed = (frame_pixels(a)[y0:y1, x0:x1] != frame_pixels(b)[y0:y1, x0:x1]).any(axis=2).mean()
        if changed <= 0.01:
            fail("frames %d and %d differ in %.2f %% of their pixels only" % (a, b, changed * 100))
    for check in cases.get("colours", []):
        x0, y0, x1, y1 = check["box"]
        mean = frame_pixels(check["frame"])[y0:y1, x0:x1].reshape(-1, 3).mean(axis=0)
        distance = max(abs(mean[k] - check["colour"][k]) for k in range(3))
        if distance > check.get("tolerance", 30):
            fail("frame %d: the box %s is %s on average, not %s" % (check["frame"], check["box"],
                                                                     tuple(round(v) for v in mean), check["colour"]))
    print("ok: %d captures, equal hashes" % len(lines))


if __name__ == "__main__":
    main()
