#!/usr/bin/env python3
"""Model of the generated built-in textures, checked against the engine.

Written from the textures' formulas in single precision (numpy float32):
the xorshift128 generator seeded with 0, the random-rotation pixel (low 23
bits scaled by 2^-23 (1 + 2^-23), times the float 2 pi, cosine and sine
mapped to bytes by min(1, max(0, v / 2 + 1 / 2)) x 255 + 0.5, truncated),
the radial falloff over integer halves, the light attenuation curve
1 / (1 + 25x) faded linearly to 0 from 0.8 squared to 1, its 16- and 8-bit
texels, and the dither mask from its threshold table.

Usage: builtin_texture_model.py PROBE
Exits 1 on any difference, naming the first few.
"""
import subprocess
import sys

import numpy as np

F = np.float32
MASK = 0xFFFFFFFF


def xorshift(seed):
    x = seed & MASK
    y = (x * 1812433253 + 1) & MASK
    z = (y * 1812433253 + 1) & MASK
    w = (z * 1812433253 + 1) & MASK
    state = [x, y, z, w]

    def step():
        x, y, z, w = state
        t = (x ^ (x << 11)) & MASK
        state[0], state[1], state[2] = y, z, w
        state[3] = (w ^ (w >> 19) ^ t ^ (t >> 8)) & MASK
        return state[3]

    return (x, y, z, w), step


def to_byte(v):
    unit = min(F(1), max(F(0), F(v * F(0.5) + F(0.5))))
    return int(F(unit * F(255) + F(0.5)))


def rotation_pixels():
    _, step = xorshift(0)
    out = []
    for _ in range(256):
        r = step()
        u = F(F(r & 0x7FFFFF) * F(1.1920930376163597e-07))
        angle = F(u * F(6.2831855))
        c = np.cos(angle, dtype=F)
        s = np.sin(angle, dtype=F)
        out += [to_byte(c), to_byte(F(-s)), to_byte(s), to_byte(c)]
    return out


def radial(width=64, height=64):
    hw, hh = width // 2, height // 2
    out = []
    for y in range(height):
        for x in range(width):
            u = F(F(x - hw) / F(hw))
            v = F(F(y - hh) / F(hh))
            d = min(F(1), F(u * u + v * v))
            out.append(int(np.floor(F(F(255) * F(F(1) - d) + F(0.5)))))
    return out


def attenuation(x):
    x = F(x)
    if x > F(1):
        return F(0)
    a = F(F(1) / F(F(1) + F(F(25) * x)))
    start = F(0.64000004)
    if x < start:
        return a
    return max(F(0), F(a * F(F(1) - F(F(x - start) / F(0.35999995)))))


def texels(scale):
    return [int(np.floor(F(attenuation(F(F(i) / F(1024))) * F(scale) + F(0.5)))) for i in range(1024)]


def dither():
    t = [0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5]
    slices = [[255 if t[j] < i else 0 for j in range(16)] for i in range(8)]
    slices += [[255 - v for v in slices[15 - i]] for i in range(8, 16)]
    return [v for s in slices for v in s]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    lines = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.splitlines()
    engine = {line.split()[0]: line.split()[1:] for line in lines}
    state, step = xorshift(0)
    model = {
        "state": list(state),
        "draws": [step() for _ in range(64)],
        "rotation": rotation_pixels(),
        "radial": radial(),
        "attenuation16": texels(65535),
        "attenuation8": texels(255),
        "dither": dither(),
    }
    failures = []
    for name, values in model.items():
        got = [int(v) for v in engine.get(name, [])]
        if got != values:
            diffs = [i for i in range(max(len(got), len(values))) if i >= len(got) or i >= len(values) or got[i] != values[i]]
            failures.append(f"{name}: {len(diffs)} differences, first at {diffs[:5]}")
    falloff = [float(v) for v in engine.get("falloff", [])]
    expected = [float(attenuation(F(F(i) / F(1000)))) for i in range(1101)]
    if len(falloff) != len(expected) or any(abs(a - b) > 1e-7 for a, b in zip(falloff, expected)):
        failures.append("falloff differs")
    # The fixed points the texture's users rely on.
    if state != (0, 1, 1812433254, 1900727103):
        failures.append(f"seeded state {state}")
    if model["radial"][32 * 64 + 32] != 255 or model["radial"][32 * 64 + 0] != 0 or model["radial"][32 * 64 + 16] != 191:
        failures.append("radial fixed points")
    for failure in failures:
        print("MISMATCH", failure)
    print("built-in textures: %s" % ("differ" if failures else "match the model"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
