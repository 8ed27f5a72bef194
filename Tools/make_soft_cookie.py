#!/usr/bin/env python3
"""Writes the built-in spot cookie "Soft.psd": a 32 x 32 one-byte (Alpha8)
soft disc, full in the middle and falling smoothly to 0 at the rim; the
outermost texels are 0, so a clamped cookie is dark outside the cone.

Usage: make_soft_cookie.py OUTPUT (Runtime/Camera/Builtin/SoftCookie.alpha8).
"""
import sys

SIZE = 32


def texel(x, y):
    # Distance of the texel centre from the middle, 1 at the inner rim.
    half = SIZE / 2.0
    dx = (x + 0.5 - half) / (half - 1.0)
    dy = (y + 0.5 - half) / (half - 1.0)
    d = min(1.0, (dx * dx + dy * dy) ** 0.5)
    t = 1.0 - d
    # Smoothstep: no visible ring where the falloff starts or ends.
    value = t * t * (3.0 - 2.0 * t)
    return int(round(value * 255.0))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data = bytes(texel(x, y) for y in range(SIZE) for x in range(SIZE))
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
