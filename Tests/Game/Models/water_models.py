#!/usr/bin/env python3
"""numpy float32 models of the water scripts' arithmetic, for the managed
game tests. Numbers cross as float32 bits: an argument 0x and eight hex
digits is a float32 by its bits, and every value printed is the eight hex
digits of one. Matrices are 16 values in column-major order (index
row + 4 * column).

  reflect A B C D
      the reflection in the plane (A, B, C, D), built as I - 2 n n^T with
      the translation -2 d n (not from the scripts' element list).
  oblique M(16) C(4)
      the projection M with its near plane moved onto the camera-space plane
      C; then, on the next line, the NDC z of four points on the plane and,
      on the third, of four points on its clipped side, each inside the
      view.
  plane W(16) P(3) N(3) SIDE OFFSET
      the plane through P moved OFFSET along N, in the camera space of the
      world-to-camera matrix W, facing SIDE.
  waves SPEED(4) SCALE TIME SIZE(3)
      the wave animation at level time TIME: the offsets (4) and scales (4)
      on the first line, the two wave matrices (16 each) on the next two.
"""
import math
import struct
import sys

import numpy as np

f32 = np.float32


def value(text):
    if text.startswith("0x"):
        return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]
    return float(text)


def hexes(values):
    return " ".join("%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0] for v in values)


def matrix(values):
    return np.array(values, dtype=f32).reshape(4, 4).T


def flat(m):
    return m.T.reshape(-1)


def sign(a):
    return f32(1) if a > 0 else (f32(-1) if a < 0 else f32(0))


def reflect(plane):
    n = np.array(plane[:3], dtype=f32)
    d = f32(plane[3])
    m = np.eye(4, dtype=f32)
    m[:3, :3] = np.eye(3, dtype=f32) - f32(2) * np.outer(n, n).astype(f32)
    m[:3, 3] = f32(-2) * d * n
    return m


def oblique(projection, clip):
    c = np.array(clip, dtype=f32)
    q = np.linalg.inv(projection.astype(np.float64)).astype(f32) @ np.array([sign(c[0]), sign(c[1]), 1, 1], dtype=f32)
    scaled = c * (f32(2) / f32(np.dot(c, q)))
    m = projection.copy()
    m[2, :] = scaled - m[3, :]
    return m


def ndc_z(m, point):
    clip = m.astype(np.float64) @ np.append(point, 1.0)
    return clip[2] / clip[3]


def plane_points(projection, clip, side):
    """Four camera-space points on the plane (side 0) or 0.5 to its clipped
    side (side -1), each in front of the camera and inside the view."""
    c = np.array(clip, dtype=np.float64)
    n = c[:3] / np.linalg.norm(c[:3])
    w = c[3] / np.linalg.norm(c[:3])
    points = []
    inverse = np.linalg.inv(projection.astype(np.float64))
    for x, y in ((-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.3)):
        # A ray through the view at (x, y); where it meets the plane.
        near = inverse @ np.array([x, y, -1.0, 1.0])
        far = inverse @ np.array([x, y, 1.0, 1.0])
        a, b = near[:3] / near[3], far[:3] / far[3]
        direction = b - a
        t = -(np.dot(n, a) + w) / np.dot(n, direction)
        point = a + t * direction + n * (0.5 * side)
        points.append(point)
    return points


def main(argv):
    command, args = argv[0], [value(a) for a in argv[1:]]
    if command == "reflect":
        print(hexes(flat(reflect(args[:4]))))
    elif command == "oblique":
        projection = matrix(args[:16])
        clip = args[16:20]
        m = oblique(projection, clip)
        print(hexes(flat(m)))
        print(hexes([ndc_z(m, p) for p in plane_points(projection, clip, 0)]))
        print(hexes([ndc_z(m, p) for p in plane_points(projection, clip, -1)]))
    elif command == "plane":
        w = matrix(args[:16])
        p = np.array(args[16:19], dtype=f32)
        n = np.array(args[19:22], dtype=f32)
        side, offset = f32(args[22]), f32(args[23])
        q = p + n * offset
        cq = (w @ np.append(q, f32(1)).astype(f32))[:3]
        cn = (w[:3, :3] @ n).astype(f32)
        cn = (cn / f32(np.sqrt(np.dot(cn, cn)))) * side
        print(hexes([cn[0], cn[1], cn[2], -np.dot(cq, cn)]))
    elif command == "waves":
        speed = np.array(args[:4], dtype=f32)
        s = f32(args[4])
        t = f32(f32(args[5]) / f32(20))
        size = np.array(args[6:9], dtype=f32)
        scale4 = np.array([s, s, s * f32(0.4), s * f32(0.45)], dtype=f32)
        offsets = [f32(math.remainder(float(f32(speed[i] * scale4[i]) * t), 1.0)) for i in range(4)]
        print(hexes(offsets + list(scale4)))
        for tx, ty, sx, sy in ((offsets[0], offsets[1], size[0] * scale4[0], size[2] * scale4[1]),
                               (offsets[2], offsets[3], size[0] * scale4[2], size[2] * scale4[3])):
            m = np.diag(np.array([sx, sy, 1, 1], dtype=f32))
            m[0, 3], m[1, 3] = tx, ty
            print(hexes(flat(m)))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
