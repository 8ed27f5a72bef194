#!/usr/bin/env python3
"""The first frames of the game's levels on Mesa: each level built alone (as
level 0 of a data folder from the game's own Content/, see level_fixtures.py)
and rendered headless by the player at 1024 x 768 on llvmpipe, from its main
camera, against the goldens in Tests/Fixtures/Content/Levels: within 2 per
channel on 99.5 % of the pixels, and not one magenta pixel (what a shader or
texture that failed to load draws).

    level_frames_test.py --player vorna-player --build-data B --content C --source Content
                         --goldens DIR --scratch DIR [--write-golden] ASSEMBLY...

--write-golden (or VORNA_WRITE_LEVEL_GOLDENS=1 in the environment) writes the
goldens from this run's frames instead of comparing them: after a deliberate
change to the levels, the generators, the renderer or the fonts, run

    VORNA_WRITE_LEVEL_GOLDENS=1 ctest --test-dir build/test -R Game.LevelFrames

and look at the pictures before committing them.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from level_fixtures import build_one_level, make_mirror  # noqa: E402

LEVELS = ["Title", "Select", "Flight", "Vehicle", "Harbour", "Docks", "Pads", "Tap"]
WIDTH, HEIGHT = 1024, 768
TOLERANCE = 2
REQUIRED_SHARE = 0.995
MAGENTA = (255, 0, 255)


def render(args, mirror, level):
    folder = os.path.join(args.scratch, level)
    os.makedirs(folder, exist_ok=True)
    data = os.path.join(folder, "Data")
    built = build_one_level(args.build_data, args.assemblies, args.content, args.source, mirror, level,
                            {"include": ["Levels/%s.json" % level]}, data, scene=level,
                            target_resolution=7)
    if built.returncode != 0:
        return None, "building failed: " + built.stderr.strip()[:400]
    shot = os.path.join(folder, "frame.png")
    home = os.path.join(folder, "home")
    os.makedirs(home, exist_ok=True)
    # The GL driver keeps allocations to the end, as in the player's own
    # end-to-end runs: the leak checker stays off here.
    environment = dict(os.environ, HOME=home)
    environment["ASAN_OPTIONS"] = (environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    ran = subprocess.run([args.player, "--frames", "8", "--screenshot", shot, "--data", data, "--home", home],
                         capture_output=True, text=True, env=environment)
    if ran.returncode != 0 or not os.path.exists(shot):
        return None, "the player failed (%d): %s" % (ran.returncode, ran.stderr.strip()[-400:])
    return np.asarray(Image.open(shot).convert("RGB"), dtype=np.int16), None


def main():
    parser = argparse.ArgumentParser()
    for option in ("player", "build-data", "content", "source", "goldens", "scratch"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--write-golden", action="store_true")
    parser.add_argument("assemblies", nargs="+")
    args = parser.parse_args()
    write = args.write_golden or os.environ.get("VORNA_WRITE_LEVEL_GOLDENS") == "1"
    mirror = make_mirror(args.source, args.scratch)
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        frames = list(pool.map(lambda level: render(args, mirror, level), LEVELS))
    failures = []
    for level, (frame, error) in zip(LEVELS, frames):
        if error:
            failures.append("%s: %s" % (level, error))
            continue
        if frame.shape != (HEIGHT, WIDTH, 3):
            failures.append("%s: the frame is %r" % (level, frame.shape))
            continue
        magenta = int(np.count_nonzero(np.all(frame == MAGENTA, axis=2)))
        if magenta:
            failures.append("%s: %d magenta pixels" % (level, magenta))
        # A level that shows nothing but one colour proves nothing.
        if len(np.unique(frame.reshape(-1, 3), axis=0)) < 8:
            failures.append("%s: the frame has fewer than 8 colours" % level)
        golden_path = os.path.join(args.goldens, level + ".png")
        if write:
            os.makedirs(args.goldens, exist_ok=True)
            Image.fromarray(frame.astype(np.uint8), "RGB").save(golden_path, optimize=True)
            print("wrote " + golden_path)
            continue
        if not os.path.exists(golden_path):
            failures.append("%s: no golden at %s" % (level, golden_path))
            continue
        golden = np.asarray(Image.open(golden_path).convert("RGB"), dtype=np.int16)
        if golden.shape != frame.shape:
            failures.append("%s: the golden is %r" % (level, golden.shape))
            continue
        share = float(np.mean(np.all(np.abs(frame - golden) <= TOLERANCE, axis=2)))
        if share < REQUIRED_SHARE:
            failures.append("%s: %.2f %% of the pixels match the golden" % (level, 100 * share))
    for failure in failures:
        print("FAIL: " + failure)
    print("level frames: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
