#!/usr/bin/env python3
"""Independent model of the terrain heightmap's queries.

Input (argv[1]): line 1 "width height scale_x scale_y scale_z"; line 2 the
width * height samples, x-major (sample (x, z) at z + x * height); then one
"u v" per line. Output: one interpolated height per query line, then per
sample (x-major) the normal "nx ny nz" from scipy's Sobel filter.
"""
import sys

import numpy as np
from scipy import ndimage


def main():
    lines = open(sys.argv[1]).read().split("\n")
    width, height = (int(v) for v in lines[0].split()[:2])
    sx, sy, sz = (float(v) for v in lines[0].split()[2:5])
    samples = np.array([int(v) for v in lines[1].split()], dtype=np.float64).reshape(width, height)
    # The engine forms each height in single precision; the rest in double.
    world = (samples.astype(np.float32) * (np.float32(sy) / np.float32(32766))).astype(np.float64)

    def at(x, z):
        return world[np.clip(x, 0, width - 1), np.clip(z, 0, height - 1)]

    out = []
    for line in lines[2:]:
        if not line.strip():
            continue
        u, v = (float(t) for t in line.split())
        fx, fz = u * (width - 1), v * (height - 1)
        ix, iz = int(fx), int(fz)
        tx, tz = fx - ix, fz - iz
        # Barycentric weights of the triangle holding the point.
        if tx > tz:
            h = at(ix, iz) * (1 - tx) + at(ix + 1, iz) * (tx - tz) + at(ix + 1, iz + 1) * tz
        else:
            h = at(ix, iz) * (1 - tz) + at(ix, iz + 1) * (tz - tx) + at(ix + 1, iz + 1) * tx
        out.append("%.9g" % h)
    dx = ndimage.sobel(world, axis=0, mode="nearest") / sx
    dz = ndimage.sobel(world, axis=1, mode="nearest") / sz
    n = np.stack([-dx, np.full_like(dx, 8.0), -dz], axis=-1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    for x in range(width):
        for z in range(height):
            out.append("%.9g %.9g %.9g" % tuple(n[x, z]))
    print("\n".join(out))


if __name__ == "__main__":
    main()
