#!/usr/bin/python3
"""Writes the expected geometry tables of the math tests.

The values come from numpy in double precision, computed the direct way
(transforming corners, solving linear systems, intersecting planes three at a
time) rather than with the engine's formulas, and are written as C++
initialisers into Tests/Runtime/Math/GeometryExpected.inc. Run it again
after changing a case list; the output is checked in so the tests need no
Python. The seed is fixed, so the output is reproducible.
"""
import itertools
import os
import sys

import numpy as np

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Tests", "Runtime", "Scene", "Math",
                      "GeometryExpected.inc")
rng = np.random.default_rng(20240611)


def f32(values):
    """Values rounded to float, as the tests will hold them."""
    return np.asarray(values, dtype=np.float32).astype(np.float64)


def fmt(values):
    flat = np.asarray(values, dtype=np.float64).ravel()
    return "{" + ", ".join("%.9g" % v for v in flat) + "}"


def quat_to_matrix(q):
    x, y, z, w = q
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)],
    ])


def random_rotation():
    q = rng.normal(size=4)
    return f32(q / np.linalg.norm(q))


def box_corners(center, extent):
    return np.array([center + np.array(s) * extent for s in itertools.product((-1, 1), repeat=3)])


def bounds_of(points):
    lo, hi = points.min(axis=0), points.max(axis=0)
    return (lo + hi) / 2, (hi - lo) / 2


def column_major(m):
    return m.T.ravel()


out = []


def emit(name, struct, rows):
    out.append("const %s %s[] = {\n" % (struct, name))
    for row in rows:
        out.append("    {" + ", ".join(row) + "},\n")
    out.append("};\n\n")


# --- Box transforms: the bounds of the transformed corners ---
rows = []
for _ in range(12):
    center, extent = f32(rng.uniform(-5, 5, 3)), f32(rng.uniform(0, 3, 3))
    m = np.eye(4)
    m[:3, :3] = quat_to_matrix(random_rotation()) @ np.diag(rng.uniform(-2, 2, 3))
    m[:3, 3] = rng.uniform(-10, 10, 3)
    m = f32(m)
    corners = box_corners(center, extent) @ m[:3, :3].T + m[:3, 3]
    c, e = bounds_of(corners)
    rows.append([fmt(center), fmt(extent), fmt(column_major(m)), fmt(c), fmt(e)])
emit("kTransformCases", "TransformCase", rows)

rows = []
for _ in range(12):
    center, extent = f32(rng.uniform(-5, 5, 3)), f32(rng.uniform(0, 3, 3))
    position, q = f32(rng.uniform(-10, 10, 3)), random_rotation()
    r = quat_to_matrix(q)
    forward = bounds_of(box_corners(center, extent) @ r.T + position)
    inverse = bounds_of((box_corners(center, extent) - position) @ r)
    rows.append([fmt(center), fmt(extent), fmt(position), fmt(q), fmt(forward[0]), fmt(forward[1]), fmt(inverse[0]),
                 fmt(inverse[1])])
emit("kPositionRotationCases", "PositionRotationCase", rows)

# --- Overlaps on a half-unit grid, so touching boxes and spheres occur exactly ---
rows = []
for _ in range(40):
    a_c, b_c = rng.integers(-6, 7, 3) / 2, rng.integers(-6, 7, 3) / 2
    a_e, b_e = rng.integers(0, 5, 3) / 2, rng.integers(0, 5, 3) / 2
    gap = np.abs(a_c - b_c) - (a_e + b_e)
    s_c, s_r = rng.integers(-8, 9, 3) / 2, rng.integers(0, 6) / 2
    closest = np.clip(s_c, a_c - a_e, a_c + a_e)
    sphere_hit = np.sum((s_c - closest) ** 2) < s_r * s_r
    rows.append([fmt(a_c), fmt(a_e), fmt(b_c), fmt(b_e), "true" if np.all(gap < 0) else "false",
                 "true" if np.all(gap <= 0) else "false", fmt(s_c), "%.9g" % s_r, "true" if sphere_hit else "false"])
emit("kOverlapCases", "OverlapCase", rows)

# --- A box against plane sets: outside a plane when all 8 corners are ---
rows = []
while len(rows) < 30:
    center, extent = f32(rng.uniform(-3, 3, 3)), f32(rng.uniform(0.1, 2, 3))
    planes = []
    for _ in range(6):
        n = rng.normal(size=3)
        n /= np.linalg.norm(n)
        planes.append(f32(np.append(n, rng.uniform(-4, 4))))
    planes = np.array(planes)
    corner_distances = box_corners(center, extent) @ planes[:, :3].T + planes[:, 3]
    farthest = corner_distances.max(axis=0)
    if np.min(np.abs(farthest)) < 1e-3:
        continue  # too close to call in float
    outside = farthest < 0
    mask = int(rng.integers(0, 64))
    masked_outside = any(outside[i] for i in range(6) if mask >> i & 1)
    rows.append([fmt(center), fmt(extent), fmt(planes), "true" if not outside.any() else "false", str(mask) + "u",
                 "true" if not masked_outside else "false"])
emit("kPlaneSetCases", "PlaneSetCase", rows)

# --- Rays and segments against planes ---
rows = []
for _ in range(20):
    n = rng.normal(size=3)
    plane = f32(np.append(n / np.linalg.norm(n), rng.uniform(-3, 3)))
    origin, direction = f32(rng.uniform(-5, 5, 3)), f32(rng.normal(size=3))
    denominator = plane[:3] @ direction
    t = (-(plane[:3] @ origin) - plane[3]) / denominator
    a, b = f32(rng.uniform(-5, 5, 3)), f32(rng.uniform(-5, 5, 3))
    s = (-(plane[:3] @ a) - plane[3]) / (plane[:3] @ (b - a))
    point = a + (b - a) * s
    rows.append([fmt(plane), fmt(origin), fmt(direction), "%.9g" % t, "true" if t > 0 else "false", fmt(a), fmt(b),
                 "true" if 0 <= s <= 1 else "false", fmt(point)])
emit("kRayPlaneCases", "RayPlaneCase", rows)

# --- Frustums: world corners of the clip cube through the inverse of projection · view ---
def perspective(fov_degrees, aspect, near, far):
    f = 1 / np.tan(np.radians(fov_degrees) / 2)
    m = np.zeros((4, 4))
    m[0, 0], m[1, 1] = f / aspect, f
    m[2, 2], m[2, 3], m[3, 2] = (near + far) / (near - far), 2 * near * far / (near - far), -1
    return m


def random_view():
    m = np.eye(4)
    m[:3, :3] = quat_to_matrix(random_rotation())
    m[:3, 3] = rng.uniform(-10, 10, 3)
    return m


CLIP_CORNERS = np.array([[-1, -1, -1], [1, -1, -1], [1, 1, -1], [-1, 1, -1],
                         [-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]], dtype=np.float64)


def frustum_corners(clip_to_world):
    h = np.hstack([CLIP_CORNERS, np.ones((8, 1))]) @ clip_to_world.T
    return h[:, :3] / h[:, 3:4]


rows = []
frustums = []
for fov, aspect, near, far in [(60, 1.5, 0.5, 20), (90, 1, 1, 5), (30, 0.75, 2, 8), (100, 2, 0.3, 3)]:
    clip_to_world = f32(np.linalg.inv(perspective(fov, aspect, near, far) @ random_view()))
    corners = frustum_corners(clip_to_world)
    frustums.append(corners)
    a, b = sorted(rng.uniform(0, 1, 2))
    slice_corners = np.vstack([corners[:4] * (1 - a) + corners[4:] * a, corners[:4] * (1 - b) + corners[4:] * b])
    rows.append([fmt(column_major(clip_to_world)), fmt(corners), "%.9g" % f32(a), "%.9g" % f32(b), fmt(slice_corners)])
emit("kFrustumCases", "FrustumCase", rows)

# --- Polygon clipping: inside vertices kept, crossings inserted in edge order ---
def clip_polygon(poly, plane):
    n, d = plane[:3], plane[3]
    if len(poly) <= 2:
        return [], []
    result, cap = [], []
    for j in range(len(poly)):
        a, b = poly[j], poly[(j + 1) % len(poly)]
        da, db = n @ a + d, n @ b + d
        if da >= 0 and db >= 0:
            result.append(b)
        elif (da >= 0) != (db >= 0):
            crossing = a + (b - a) * (-da / (db - da))
            result.append(crossing)
            cap.append(crossing)
            if db >= 0:
                result.append(b)
    return result, cap


rows = []
while len(rows) < 16:
    count = int(rng.integers(3, 7))
    angles = np.sort(rng.uniform(0, 2 * np.pi, count))
    frame = quat_to_matrix(random_rotation())
    poly = f32([frame @ np.array([np.cos(t) * 3, np.sin(t) * 3, 0]) + 1 for t in angles])
    n = rng.normal(size=3)
    plane = f32(np.append(n / np.linalg.norm(n), rng.uniform(-2, 2)))
    distances = poly @ plane[:3] + plane[3]
    if np.min(np.abs(distances)) < 1e-3:
        continue
    clipped, cap = clip_polygon(poly, plane)
    padded = lambda pts: fmt(np.vstack([np.array(pts).reshape(-1, 3), np.zeros((12 - len(pts), 3))]))
    rows.append([str(count), padded(poly), fmt(plane), str(len(clipped)), padded(clipped), str(len(cap)), padded(cap)])
emit("kClipCases", "ClipCase", rows)

# --- Projected bounds of clipped polygons ---
rows = []
for corners in frustums[:2]:
    projection = f32(perspective(70, 1.2, 0.5, 30) @ random_view())
    n = rng.normal(size=3)
    n /= np.linalg.norm(n)
    plane = f32(np.append(n, -(n @ corners.mean(axis=0))))  # through the frustum's middle
    faces = [[0, 1, 2, 3], [7, 6, 5, 4], [0, 3, 7, 4], [1, 5, 6, 2]]
    polys = [f32(corners[f]) for f in faces]
    lo, hi = np.full(3, np.inf), np.full(3, -np.inf)
    for poly in polys:
        clipped, _ = clip_polygon(poly, plane)
        for v in clipped:
            h = projection @ np.append(v, 1)
            p = h[:3] / h[3] if abs(h[3]) > 1e-7 else np.zeros(3)
            lo, hi = np.minimum(lo, p), np.maximum(hi, p)
    lo[:2], hi[:2] = np.maximum(lo[:2], -1), np.minimum(hi[:2], 1)
    assert np.all(np.isfinite(lo)) and np.all(np.isfinite(hi))
    rows.append([fmt(np.array(polys)), fmt(plane), fmt(column_major(projection)), fmt(lo), fmt(hi)])
emit("kProjectedBoundsCases", "ProjectedBoundsCase", rows)

# --- Hull points: vertices of frustum ∩ box from every triple of their 12 planes ---
def frustum_planes(corners):
    faces = [[0, 1, 2, 3], [7, 6, 5, 4], [0, 3, 7, 4], [1, 5, 6, 2], [4, 5, 1, 0], [6, 7, 3, 2]]
    centroid = corners.mean(axis=0)
    planes = []
    for f in faces:
        a, b, c = corners[f[0]], corners[f[1]], corners[f[2]]
        n = np.cross(b - a, c - a)
        n /= np.linalg.norm(n)
        if n @ (centroid - a) < 0:
            n = -n
        planes.append(np.append(n, -(n @ a)))
    return planes


def hull_planes(corners, lo, hi):
    return frustum_planes(corners) + [np.array([0, 1, 0, -lo[1]]), np.array([0, -1, 0, hi[1]]),
                                      np.array([1, 0, 0, -lo[0]]), np.array([-1, 0, 0, hi[0]]),
                                      np.array([0, 0, 1, -lo[2]]), np.array([0, 0, -1, hi[2]])]


def hull_vertices(corners, lo, hi):
    planes = hull_planes(corners, lo, hi)
    vertices = []
    for p, q, r in itertools.combinations(planes, 3):
        a = np.array([p[:3], q[:3], r[:3]])
        if abs(np.linalg.det(a)) < 1e-9:
            continue
        v = np.linalg.solve(a, -np.array([p[3], q[3], r[3]]))
        if all(pl[:3] @ v + pl[3] >= -1e-6 for pl in planes):
            if not any(np.linalg.norm(v - u) < 1e-5 for u in vertices):
                vertices.append(v)
    return vertices


def exit_point(p, direction, lo, hi):
    d = -direction
    t_hi = min(max((lo[i] - p[i]) / d[i], (hi[i] - p[i]) / d[i]) for i in range(3))
    return p - direction * t_hi


rows = []
for corners, (lo, hi) in zip(frustums, [((-5, -5, -5), (5, 5, 5)), ((-2, -3, 7), (3, 2, 12)),
                                         ((-1, -1, -1), (1, 1, 1)), ((-20, -20, -20), (20, 20, 20))]):
    lo, hi = f32(lo), f32(hi)
    direction = f32(rng.normal(size=3))
    vertices = hull_vertices(f32(corners), lo, hi)
    exits = [exit_point(v, direction, lo, hi) for v in vertices]
    padded = lambda pts: fmt(np.vstack([np.array(pts).reshape(-1, 3), np.zeros((24 - len(pts), 3))]))
    rows.append([fmt(f32(corners)), fmt(lo), fmt(hi), fmt(direction), fmt(hull_planes(f32(corners), lo, hi)),
                 str(len(vertices)), padded(vertices), padded(exits)])
emit("kHullCases", "HullCase", rows)

# --- Spheres through four points, by solving 2 (p_i - p_0) · c = |p_i|² - |p_0|² ---
rows = []
for _ in range(10):
    points = f32(rng.uniform(-5, 5, (4, 3)))
    a = 2 * (points[1:] - points[0])
    b = np.sum(points[1:] ** 2, axis=1) - np.sum(points[0] ** 2)
    center = np.linalg.solve(a, b)
    rows.append([fmt(points), fmt(center), "%.9g" % np.linalg.norm(points[0] - center), "true"])
# Coplanar sets: no sphere; centred on the longest pair, reaching every point.
for points in [[(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)],
               [(1, 1, 1), (3, 1, 1), (1, 4, 1), (3, 4, 1)],
               [(0, 0, 0), (1, 1, 1), (2, 2, 2), (3, 3, 3)],
               [(0, 0, 0), (4, 0, 0), (2, 3, 0), (1, 1, 0)]]:
    points = f32(points)
    i, j = max(itertools.combinations(range(4), 2), key=lambda ij: np.linalg.norm(points[ij[0]] - points[ij[1]]))
    center = (points[i] + points[j]) / 2
    rows.append([fmt(points), fmt(center), "%.9g" % max(np.linalg.norm(points - center, axis=1)), "false"])
emit("kSphereCases", "SphereCase", rows)

header = ("// Generated by Tools/generate_math_tables.py with numpy %s. Do not edit;\n"
          "// change the generator and run it again.\n\n") % np.__version__
with open(OUTPUT, "w") as f:
    f.write(header + "".join(out))
print("wrote", os.path.normpath(OUTPUT), file=sys.stderr)
