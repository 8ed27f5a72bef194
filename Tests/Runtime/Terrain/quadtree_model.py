#!/usr/bin/env python3
"""Independent model of the terrain quad tree's patch triangles and its
level-of-detail choice.

"strips": prints, for each edge mask 0..15, one line "mask a b c a b c ..."
with the patch's triangle set (vertex v(x, z) = x * 17 + z).

"lod <file>": the file holds "levels fov height pixelError maximumLOD
basemapDistance cx cy cz" and then one "cx cy cz ex ey ez error" line per
node in node order (finest level first, each level row by row); prints one
"x y level near" line per drawn node, in ascending node order.
"""
import math
import sys

import numpy as np


def v(x, z):
    return x * 17 + z


def edge_triangles(mask):
    tris = []
    if not mask & 1:  # left
        E, I = (lambda k: v(0, k)), (lambda k: v(1, k))
        for k in range(2, 13, 2):
            tris += [(I(k), E(k), I(k + 1)), (E(k), E(k + 2), I(k + 1)), (E(k + 2), I(k + 2), I(k + 1))]
    if not mask & 2:  # right
        E, I = (lambda k: v(16, k)), (lambda k: v(15, k))
        for k in range(2, 13, 2):
            tris += [(I(k), I(k + 1), E(k)), (E(k), I(k + 1), E(k + 2)), (E(k + 2), I(k + 1), I(k + 2))]
    if not mask & 4:  # top
        E, I = (lambda k: v(k, 16)), (lambda k: v(k, 15))
        for k in range(2, 13, 2):
            tris += [(E(k), I(k + 1), I(k)), (I(k + 1), E(k), E(k + 2)), (E(k + 2), I(k + 2), I(k + 1))]
    if not mask & 8:  # bottom
        E, I = (lambda k: v(k, 0)), (lambda k: v(k, 1))
        for k in range(2, 13, 2):
            tris += [(E(k), I(k), I(k + 1)), (I(k + 1), E(k + 2), E(k)), (E(k + 2), I(k + 1), I(k + 2))]
    return tris


# corner: (side bit, end bit, both stitched, only end (top/bottom) stitched,
# only side (left/right) stitched)
CORNERS = [
    (1, 4,
     [((0, 14), (1, 15), (1, 14)), ((1, 15), (2, 16), (2, 15)), ((0, 16), (1, 15), (0, 14)), ((2, 16), (1, 15), (0, 16))],
     [((0, 16), (1, 15), (0, 15)), ((1, 15), (2, 16), (2, 15)), ((2, 16), (1, 15), (0, 16))],
     [((1, 15), (1, 14), (0, 14)), ((0, 16), (1, 15), (0, 14)), ((1, 15), (0, 16), (1, 16))]),
    (2, 4,
     [((15, 15), (16, 14), (15, 14)), ((14, 16), (15, 15), (14, 15)), ((15, 15), (16, 16), (16, 14)), ((15, 15), (14, 16), (16, 16))],
     [((15, 15), (16, 16), (16, 15)), ((14, 16), (15, 15), (14, 15)), ((15, 15), (14, 16), (16, 16))],
     [((15, 14), (15, 15), (16, 14)), ((15, 15), (16, 16), (16, 14)), ((16, 16), (15, 15), (15, 16))]),
    (1, 8,
     [((1, 1), (0, 2), (1, 2)), ((2, 0), (1, 1), (2, 1)), ((1, 1), (0, 0), (0, 2)), ((1, 1), (2, 0), (0, 0))],
     [((1, 1), (0, 0), (0, 1)), ((2, 0), (1, 1), (2, 1)), ((1, 1), (2, 0), (0, 0))],
     [((1, 2), (1, 1), (0, 2)), ((1, 1), (0, 0), (0, 2)), ((0, 0), (1, 1), (1, 0))]),
    (2, 8,
     [((16, 2), (15, 1), (15, 2)), ((15, 1), (14, 0), (14, 1)), ((16, 0), (15, 1), (16, 2)), ((14, 0), (15, 1), (16, 0))],
     [((16, 0), (15, 1), (16, 1)), ((15, 1), (14, 0), (14, 1)), ((14, 0), (15, 1), (16, 0))],
     [((15, 1), (15, 2), (16, 2)), ((16, 0), (15, 1), (16, 2)), ((15, 1), (16, 0), (15, 0))]),
]


def corner_triangles(mask):
    tris = []
    for side, end, both, end_only, side_only in CORNERS:
        side_full, end_full = bool(mask & side), bool(mask & end)
        if side_full and end_full:
            continue
        pick = both if not side_full and not end_full else (end_only if not end_full else side_only)
        tris += [tuple(v(*p) for p in t) for t in pick]
    return tris


def interior_triangles(mask):
    tris = []
    for z in range(0 if mask & 8 else 1, (15 if mask & 4 else 14) + 1):
        for x in range(0 if mask & 1 else 1, (15 if mask & 2 else 14) + 1):
            a = v(x, z)
            tris += [(a, a + 1, a + 18), (a, a + 18, a + 17)]
    return tris


def strips():
    for mask in range(16):
        tris = edge_triangles(mask) + corner_triangles(mask) + interior_triangles(mask)
        print(mask, " ".join(str(i) for t in tris for i in t))


def lod(path):
    rows = [line.split() for line in open(path).read().split("\n") if line.strip()]
    levels, fov, height, pixel_error, maximum_lod, basemap = (float(t) for t in rows[0][:6])
    levels, maximum_lod = int(levels), int(maximum_lod)
    cam = np.array([float(t) for t in rows[0][6:9]])
    nodes = np.array([[float(t) for t in r] for r in rows[1:]])
    minimum = min(maximum_lod, levels) if maximum_lod >= 0 else 0
    factor = height / (2 * pixel_error * math.tan(math.radians(fov) / 2))

    def index(x, y, level):
        return sum(4 ** (levels - k) for k in range(level)) + x + y * 2 ** (levels - level)

    drawn = []

    def visit(x, y, level):
        n = nodes[index(x, y, level)]
        centre, extent, error = n[0:3], n[3:6], n[6]
        d = np.maximum(np.abs(cam - centre) - extent, 0)
        d2 = float(np.dot(d, d))
        if d2 > (error * factor) ** 2 or level == minimum:
            drawn.append((index(x, y, level), x, y, level, int(d2 < basemap * basemap)))
            return
        for dx, dy in ((0, 0), (1, 0), (0, 1), (1, 1)):
            visit(2 * x + dx, 2 * y + dy, level - 1)

    visit(0, 0, levels)
    for _, x, y, level, near in sorted(drawn):
        print(x, y, level, near)


if __name__ == "__main__":
    if sys.argv[1] == "strips":
        strips()
    else:
        lod(sys.argv[2])
