#!/usr/bin/env python3
"""The cloth's random acceleration, recomputed with numpy from its rule.

xorshift128 over four 32-bit words seeded 1, 0x6C078966, 0x714ACB3F,
0xDBFFE6DC; a number in [0, 1) is the low 23 bits of the new w times
1.192093e-7; an axis with amplitude a gets a * (1 - 2u). Prints, for N fixed
steps of a random acceleration (1, 0, 0), the x of each step (numbers are
drawn x, y, z per step) as float32, one per line, with 9 digits.
"""
import sys

import numpy as np


def main():
    steps = int(sys.argv[1])
    mask = np.uint32(0xFFFFFFFF)
    x, y, z, w = (np.uint32(v) for v in (1, 0x6C078966, 0x714ACB3F, 0xDBFFE6DC))
    scale = np.float32(1.192093e-7)
    one, two = np.float32(1), np.float32(2)
    with np.errstate(over="ignore"):
        for _ in range(steps):
            values = []
            for _axis in range(3):
                t = np.uint32((x ^ np.uint32((int(x) << 11) & int(mask))))
                x, y, z = y, z, w
                w = np.uint32(w ^ (w >> np.uint32(19)) ^ t ^ (t >> np.uint32(8)))
                values.append(np.float32(np.uint32(w & np.uint32(0x7FFFFF))) * scale)
            print("%.9g" % np.float32(one * (one - two * values[0])))


if __name__ == "__main__":
    main()
