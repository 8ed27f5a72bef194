#!/usr/bin/env python3
"""The skinned positions of a mesh, in double precision with numpy, from the
text file on argv[1]:
  line 1: the root matrix (16 floats, column-major)
  line 2: the bone count B; then B lines of bone world matrices and B lines
          of bind poses (16 floats each, column-major)
  then one line per vertex: x y z, then four (weight, bone index) pairs.
Prints one "x y z" line per vertex: sum of w * (root . bone . bind) . (v, 1).
Written from the definition of linear blend skinning, independent of the
engine's kernels."""
import sys

import numpy as np


def matrix(values):
    return np.array([float(v) for v in values], dtype=np.float64).reshape(4, 4).T


def main():
    lines = [line.split() for line in open(sys.argv[1]) if line.strip()]
    root = matrix(lines[0])
    count = int(lines[1][0])
    bones = [matrix(lines[2 + i]) for i in range(count)]
    binds = [matrix(lines[2 + count + i]) for i in range(count)]
    for fields in lines[2 + 2 * count:]:
        v = np.array([float(fields[0]), float(fields[1]), float(fields[2]), 1.0])
        out = np.zeros(4)
        for k in range(4):
            w = float(fields[3 + 2 * k])
            b = int(fields[4 + 2 * k])
            out += w * (root @ bones[b] @ binds[b] @ v)
        print("%.9g %.9g %.9g" % (out[0], out[1], out[2]))


if __name__ == "__main__":
    main()
