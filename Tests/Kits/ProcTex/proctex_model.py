#!/usr/bin/env python3
"""The procedural-texture generator's pixel rule, recomputed with numpy.

Each channel c of an output at (x, y) of a level is
    (base[c] + x * stepX[c] + y * stepY[c] + sum(floor(v * 64) for each driving input)) mod 256
where v is the input's first component. A shuffled output takes R, G, B from
output 0 and A from output 1's red channel; with inverted green, G is 255 - G.
Levels follow one another, each max(side >> l, 1), down to 1 x 1.
"""
import json
import math
import subprocess
import sys
import tempfile

import numpy as np


def level_image(gen, w, h, values):
    drive = sum(math.floor(np.float32(values[i]) * np.float64(64.0)) for i in gen["drivenBy"])
    ys, xs = np.mgrid[0:h, 0:w].astype(np.int64)
    img = np.zeros((h, w, 4), dtype=np.int64)
    for c in range(4):
        img[:, :, c] = gen["base"][c] + xs * gen["stepX"][c] + ys * gen["stepY"][c] + (drive % 256)
    return np.mod(img, 256).astype(np.uint8)


def chain(width, height):
    levels, side = 1, max(width, height)
    while side > 1:
        side >>= 1
        levels += 1
    return [(max(width >> l, 1), max(height >> l, 1)) for l in range(levels)]


def main():
    probe = sys.argv[1]
    failures = 0
    for seed in range(60):
        with tempfile.NamedTemporaryFile() as out:
            desc = json.loads(subprocess.check_output([probe, str(seed), out.name]))
            got = np.frombuffer(open(out.name, "rb").read(), dtype=np.uint8)
        plain, mixed = [], []
        for w, h in chain(desc["width"], desc["height"]):
            a = level_image(desc["outputs"][0], w, h, desc["values"])
            b = level_image(desc["outputs"][1], w, h, desc["values"])
            m = a.copy()
            m[:, :, 3] = b[:, :, 0]
            if desc["invertGreen"]:
                m[:, :, 1] = 255 - a[:, :, 1]
            plain.append(a.reshape(-1))
            mixed.append(m.reshape(-1))
        want = np.concatenate(plain + mixed)
        if want.shape != got.shape or not np.array_equal(want, got):
            failures += 1
            bad = np.nonzero(want != got)[0][:5] if want.shape == got.shape else "shape"
            print(f"seed {seed}: {desc['width']}x{desc['height']} differs at {bad}")
    print(f"{60 - failures} of 60 seeds match")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
