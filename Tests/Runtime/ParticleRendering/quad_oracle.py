#!/usr/bin/env python3
"""numpy model of the particle quads, written from the geometry's rules
rather than from the engine's code.

Input lines (whitespace separated):
  quad MODE PX PY PZ SIZE ROTATION FRAME TILESX TILESY NORMALDIR SIZEFACTOR
       SIZEOFFSET HASFRAMES V0 .. V15
    V is the view matrix, column-major; P is the particle in the buffer's
    space. Prints the four corners, each as position (3), normal (3), uv (2)
    and tangent (4): 48 numbers.
  raster W H R G B X0 Y0 X1 Y1 X2 Y2 X3 Y3 [R G B X0 ... per further quad]
    Pixel corners of quads (triangles 0 1 2 and 0 2 3) over a W x H target:
    prints H lines of W "r,g,b" cells, the colour of the last quad whose
    triangles contain the pixel centre, 0,0,0 elsewhere (rows from the
    bottom).
"""
import sys

import numpy as np


def plane_axes(mode, view):
    m = view[:3, :3]
    if mode == 3:
        u = m @ np.array([0.0, 1.0, 0.0])
        r = np.cross(np.array([0.0, 1.0, 0.0]), m @ np.array([0.0, 0.0, 1.0]))
        length = np.linalg.norm(r)
        r = r / length if length > 1e-5 else np.zeros(3)
        return m @ r, u
    return m @ np.array([-1.0, 0.0, 0.0]), m @ np.array([0.0, 0.0, 1.0])


def tile_corners(tile, tiles_x, tiles_y):
    w, h = 1.0 / tiles_x, 1.0 / tiles_y
    left = (tile % tiles_x) * w
    top = 1.0 - (tile // tiles_x) * h
    right, bottom = left + w, top - h
    return [(left, top), (right, top), (right, bottom), (left, bottom)]


def quad(values):
    mode = int(values[0])
    p_buffer = np.array(values[1:4])
    size, rotation, frame = values[4], values[5], values[6]
    tiles_x, tiles_y = int(values[7]), int(values[8])
    normal_direction, size_factor, size_offset = values[9], values[10], values[11]
    has_frames = values[12] != 0
    view = np.array(values[13:29]).reshape(4, 4).T
    p = (view @ np.append(p_buffer, 1.0))[:3]
    inverse = np.linalg.inv(view[:3, :3])
    h = 0.5 * min(size, p[2] * size_factor + size_offset)

    r_axis, u_axis = plane_axes(mode, view)
    if mode in (2, 3):
        n = np.cross(r_axis, u_axis)
        length = np.linalg.norm(n)
        facing = n / length if length > 1e-5 else np.zeros(3)
    else:
        facing = inverse @ np.array([0.0, 0.0, 1.0])
    theta = np.radians(normal_direction * 90.0)
    facing_normal = np.sin(theta) * facing
    weight = np.cos(theta) * (np.sqrt(0.5) if mode == 0 else 1.0)

    if mode == 0:
        c, s = np.cos(rotation), np.sin(rotation)
        dirs = [np.array([s - c, s + c, 0.0]), np.array([s + c, c - s, 0.0])]
    else:
        a = rotation + np.pi / 4
        e1 = r_axis * np.cos(a) + u_axis * np.sin(a)
        e2 = u_axis * np.cos(a) - r_axis * np.sin(a)
        dirs = [e1, e2]
    dirs = [dirs[0], dirs[1], -dirs[0], -dirs[1]]

    if has_frames:
        f = frame * tiles_x * tiles_y
        tile = int(np.floor(f))
        blend = f - tile
        uvs = tile_corners(tile, tiles_x, tiles_y)
        next_uvs = tile_corners(tile + 1, tiles_x, tiles_y)
        tangents = [(x, y, blend, 0.0) for x, y in next_uvs]
    else:
        uvs = [(0.0, 1.0), (1.0, 1.0), (1.0, 0.0), (0.0, 0.0)]
        tangents = [(x, y, 0.0, 0.0) for x, y in uvs]

    out = []
    for k in range(4):
        corner = p + dirs[k] * h
        normal = facing_normal + inverse @ (dirs[k] * weight)
        out += list(corner) + list(normal) + list(uvs[k]) + list(tangents[k])
    return " ".join("%.9g" % v for v in out)


def edges(px, py, a, b, c):
    def edge(p, q):
        length = np.hypot(q[0] - p[0], q[1] - p[1]) or 1.0
        return ((q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0])) / length
    return [edge(a, b), edge(b, c), edge(c, a)]


def inside(px, py, a, b, c):
    e = edges(px, py, a, b, c)
    return all(v >= 0 for v in e) or all(v <= 0 for v in e)


def scene(values):
    width, height, fov = int(values[0]), int(values[1]), values[2]
    t = np.tan(np.radians(fov) / 2.0)
    aspect = width / height
    image = [["0,0,0"] * width for _ in range(height)]
    rest = values[3:]
    for q in range(0, len(rest), 8):
        x, y, z, size, rotation = rest[q:q + 5]
        colour = "%d,%d,%d" % tuple(int(v) for v in rest[q + 5:q + 8])
        p = np.array([x, y, -z])  # camera space: the camera looks down -z
        c, s = np.cos(rotation), np.sin(rotation)
        d0 = np.array([s - c, s + c, 0.0]) * size / 2
        d1 = np.array([s + c, c - s, 0.0]) * size / 2
        corners = [p + d0, p + d1, p - d0, p - d1]
        pixels = []
        for corner in corners:
            ndc_x = corner[0] / (-corner[2] * t * aspect)
            ndc_y = corner[1] / (-corner[2] * t)
            pixels.append(((ndc_x + 1) / 2 * width, (ndc_y + 1) / 2 * height))
        for py in range(height):
            for px in range(width):
                cx, cy = px + 0.5, py + 0.5
                near = min(min(abs(v) for v in edges(cx, cy, pixels[0], pixels[1], pixels[2])),
                           min(abs(v) for v in edges(cx, cy, pixels[0], pixels[2], pixels[3])))
                hit = inside(cx, cy, pixels[0], pixels[1], pixels[2]) or inside(cx, cy, pixels[0], pixels[2], pixels[3])
                if near < 0.01 and (hit or near < 0.01):
                    image[py][px] = "?"
                elif hit:
                    image[py][px] = colour
    return "\n".join(" ".join(row) for row in image)


def raster(values):
    width, height = int(values[0]), int(values[1])
    image = np.zeros((height, width, 3), dtype=int)
    rest = values[2:]
    for q in range(0, len(rest), 11):
        colour = rest[q:q + 3]
        pts = [(rest[q + 3 + 2 * k], rest[q + 4 + 2 * k]) for k in range(4)]
        for y in range(height):
            for x in range(width):
                cx, cy = x + 0.5, y + 0.5
                if inside(cx, cy, pts[0], pts[1], pts[2]) or inside(cx, cy, pts[0], pts[2], pts[3]):
                    image[y, x] = colour
    return "\n".join(" ".join("%d,%d,%d" % tuple(image[y, x]) for x in range(width)) for y in range(height))


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        values = [float(w) for w in words[1:]]
        if words[0] == "quad":
            print(quad(values))
        elif words[0] == "scene":
            print(scene(values))
        elif words[0] == "raster":
            print(raster(values))
        else:
            raise SystemExit("unknown case " + words[0])


if __name__ == "__main__":
    main()
