#!/usr/bin/env python3
"""numpy models of the round game's camera helper, for the managed game
tests. Numbers cross as the eight hex digits of their float32 bits, so no
decimal text is formatted or parsed on either side; results print the same
way, on one line.

  oblique P(16) C(4)
      a projection matrix (16 values, column-major: element j * 4 + i is
      row i, column j) with its near plane replaced by the camera-space plane
      C = (a, b, c, d): the far corner q = P^-1 (sign a, sign b, 1, 1), the
      plane scaled by 2 / (C . q), and row 2 set to that scaled plane minus
      row 3. The sign of 0 is 1. Prints the 16 values of the result.
  plane V(16) POINT(3)
      the camera-space plane through a world point facing world down, for
      the world-to-camera matrix V: normal n = normalised V (0, -1, 0, 0),
      p = V (point, 1), plane (n, -p . n). Prints its 4 values.

The inverse is computed in float64 and the rest in float64 too; the test
compares within 1e-5 of the float32 result.
"""
import struct
import sys

import numpy as np


def number(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def hexes(values):
    return " ".join("%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0] for v in values)


def matrix(values):
    # Column-major: column j holds elements 4j .. 4j + 3.
    return np.array(values, dtype=np.float64).reshape(4, 4).T


def flat(m):
    return list(m.T.reshape(16))


def sign(x):
    return 1.0 if x >= 0 else -1.0


def oblique(p, c):
    q = np.linalg.inv(p) @ np.array([sign(c[0]), sign(c[1]), 1.0, 1.0])
    scaled = c * (2.0 / np.dot(c, q))
    result = p.copy()
    result[2, :] = scaled - p[3, :]
    return result


def plane(v, point):
    n = (v @ np.array([0.0, -1.0, 0.0, 0.0]))[:3]
    n = n / np.linalg.norm(n)
    p = (v @ np.array([point[0], point[1], point[2], 1.0]))[:3]
    return np.array([n[0], n[1], n[2], -np.dot(p, n)])


def main():
    args = sys.argv[1:]
    values = [number(a) for a in args[1:]]
    if args[0] == "oblique" and len(values) == 20:
        print(hexes(flat(oblique(matrix(values[:16]), np.array(values[16:], dtype=np.float64)))))
    elif args[0] == "plane" and len(values) == 19:
        print(hexes(plane(matrix(values[:16]), values[16:])))
    else:
        sys.exit("usage: round_models.py oblique P(16) C(4) | plane V(16) POINT(3)")


if __name__ == "__main__":
    main()
