"""The expected image of triangles drawn in order into a square target,
without depth test or culling (the last triangle over a pixel's centre wins),
after the transform of a position, a rotation quaternion and a scale.

stdin: "size", then "px py pz qx qy qz qw sx sy sz", then "vertexCount" and
that many "x y z" lines, then "triangleCount" and that many "a b c label"
lines (label: one character). stdout: size rows, the top row first, one
character a pixel: the label of the triangle seen there, '.' for none, '?'
where the pixel's centre lies within 0.01 pixels of some triangle's edge
(where rasterization rules, not geometry, decide).
"""
import sys

import numpy as np

EDGE_MARGIN = 0.01


def rotation(qx, qy, qz, qw):
    q = np.array([qx, qy, qz, qw], dtype=np.float64)
    x, y, z, w = q / np.linalg.norm(q)
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def main():
    tokens = sys.stdin.read().split()
    size = int(tokens[0])
    p = np.array([float(t) for t in tokens[1:4]])
    r = rotation(*[float(t) for t in tokens[4:8]])
    s = np.array([float(t) for t in tokens[8:11]])
    at = 11
    n = int(tokens[at])
    at += 1
    vertices = np.array([[float(t) for t in tokens[at + 3 * i:at + 3 * i + 3]] for i in range(n)])
    at += 3 * n
    world = (r @ (vertices * s).T).T + p
    # Clip space is the world here (identity view and projection); the
    # viewport maps [-1, 1] onto [0, size].
    window = (world[:, :2] + 1.0) * 0.5 * size
    count = int(tokens[at])
    at += 1
    ys, xs = np.mgrid[0:size, 0:size]
    centres = np.stack([xs + 0.5, ys + 0.5], axis=-1).astype(np.float64)
    image = np.full((size, size), '.', dtype='<U1')
    near_edge = np.zeros((size, size), dtype=bool)
    for t in range(count):
        a, b, c = (int(v) for v in tokens[at:at + 3])
        label = tokens[at + 3]
        at += 4
        corners = window[[a, b, c]]
        area = np.cross(corners[1] - corners[0], corners[2] - corners[0])
        if abs(area) < 1e-12:
            continue
        inside = np.ones((size, size), dtype=bool)
        for k in range(3):
            e0, e1 = corners[k], corners[(k + 1) % 3]
            edge = e1 - e0
            rel = centres - e0
            cross = edge[0] * rel[..., 1] - edge[1] * rel[..., 0]
            distance = cross / np.linalg.norm(edge)
            if area < 0:
                distance = -distance
            inside &= distance > 0
            # Close to the edge's line and within its extent.
            along = (rel[..., 0] * edge[0] + rel[..., 1] * edge[1]) / np.dot(edge, edge)
            near_edge |= (np.abs(distance) < EDGE_MARGIN) & (along >= -0.01) & (along <= 1.01)
        image[inside] = label
    image[near_edge] = '?'
    for row in range(size - 1, -1, -1):
        print(''.join(image[row]))


if __name__ == '__main__':
    main()
