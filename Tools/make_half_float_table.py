#!/usr/bin/env python3
"""Writes numpy's float32 value of every IEEE half, the oracle of the vertex
data's half conversion: 65,536 little-endian 32-bit words, word i the float
bits of half i.

Usage: make_half_float_table.py OUTPUT
"""
import sys

import numpy as np


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    halves = np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16)
    values = halves.astype(np.float32).view(np.uint32).astype("<u4")
    with open(sys.argv[1], "wb") as out:
        out.write(values.tobytes())


if __name__ == "__main__":
    main()
