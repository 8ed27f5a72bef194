"""Mesh recipes for the content build.

Every recipe returns a MeshBuilder. Triangles are written in the engine's
front-face winding: clockwise on the screen seen from the side the face
looks at, which in coordinates means the outward normal is cross(b - a,
c - a), the normal the engine's own normal recalculation computes. The
helpers take corners in that order everywhere, so the recipes never think
about the winding again.

Flat-shaded recipes give every face its own corners, with the face normal and
a UV at the centre of one palette texel (textures.PALETTE), so one small
texture colours a whole model.
"""
import math

import numpy as np

# The palette texture is PALETTE_SIDE x PALETTE_SIDE texels; colour i sits at
# column i % side, row i // side counted from the bottom, as UVs count.
PALETTE_SIDE = 4


def palette_uv(index):
    column = index % PALETTE_SIDE
    row = index // PALETTE_SIDE
    return ((column + 0.5) / PALETTE_SIDE, (row + 0.5) / PALETTE_SIDE)


class MeshBuilder:
    def __init__(self, name):
        self.name = name
        self.positions = []
        self.normals = []
        self.uvs = []
        self.sub_meshes = [[]]

    def begin_sub_mesh(self):
        if self.sub_meshes[-1]:
            self.sub_meshes.append([])

    def vertex(self, position, normal, uv):
        self.positions.append(tuple(float(v) for v in position))
        n = np.asarray(normal, dtype=np.float64)
        length = np.linalg.norm(n)
        self.normals.append(tuple(float(v) for v in (n / length if length > 0 else n)))
        self.uvs.append((float(uv[0]), float(uv[1])))
        return len(self.positions) - 1

    def triangle(self, a, b, c):
        """a, b, c with cross(b - a, c - a) pointing out of the front."""
        self.sub_meshes[-1].extend((a, b, c))

    def quad(self, a, b, c, d):
        self.triangle(a, b, c)
        self.triangle(a, c, d)

    def flat_polygon(self, corners, colour):
        """A flat face of its own corners (in triangle()'s order), fanned
        from the first."""
        p = [np.asarray(c, dtype=np.float64) for c in corners]
        normal = np.zeros(3)
        for i in range(len(p)):  # Newell's normal: robust for any planar polygon
            normal += np.cross(p[i], p[(i + 1) % len(p)])
        uv = palette_uv(colour)
        ids = [self.vertex(c, normal, uv) for c in p]
        for i in range(1, len(ids) - 1):
            self.triangle(ids[0], ids[i], ids[i + 1])

    def append(self, other, offset=(0.0, 0.0, 0.0)):
        """Another mesh's geometry as this one's next sub-meshes."""
        base = len(self.positions)
        for p, n, uv in zip(other.positions, other.normals, other.uvs):
            self.positions.append(tuple(float(p[i] + offset[i]) for i in range(3)))
            self.normals.append(n)
            self.uvs.append(uv)
        for indices in other.sub_meshes:
            self.begin_sub_mesh()
            self.sub_meshes[-1].extend(i + base for i in indices)

    def as_json(self, closed):
        # Values are rounded once here; the bounds are those of the rounded
        # values, exactly what the file gives the engine.
        positions = np.round(np.asarray(self.positions, dtype=np.float64), 6)
        low = positions.min(axis=0)
        high = positions.max(axis=0)
        def numbers(values):
            # + 0.0 turns -0.0 into 0.0.
            return [float(v) + 0.0 for v in np.round(np.asarray(values, dtype=np.float64), 6).reshape(-1)]
        return {
            "name": self.name,
            "closed": closed,
            "vertices": numbers(positions),
            "normals": numbers(self.normals),
            "uv": numbers(self.uvs),
            "subMeshes": [{"topology": 0, "indices": [int(i) for i in indices]} for indices in self.sub_meshes],
            "bounds": {"center": numbers((low + high) / 2), "extent": numbers((high - low) / 2)},
        }


# --- Primitives ---

def box(name, size=(1.0, 1.0, 1.0), colour=0):
    """An axis-aligned box around the origin, 24 corners, flat normals."""
    h = np.asarray(size, dtype=np.float64) / 2
    mesh = MeshBuilder(name)
    # Each face: its normal axis and sign, corners in triangle()'s order.
    for axis in range(3):
        for sign in (1.0, -1.0):
            u, v = (axis + 1) % 3, (axis + 2) % 3
            corners = []
            for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                c = np.zeros(3)
                c[axis] = sign * h[axis]
                c[u] = su * h[u]
                c[v] = sv * h[v]
                corners.append(c)
            if sign < 0:
                corners.reverse()
            face_uv = [(0, 0), (1, 0), (1, 1), (0, 1)]
            normal = np.zeros(3)
            normal[axis] = sign
            ids = [mesh.vertex(c, normal, face_uv[i] if colour is None else palette_uv(colour))
                   for i, c in enumerate(corners)]
            mesh.quad(*ids)
    return mesh


def uv_sphere(name, radius=0.5, rings=16, segments=24):
    """Smooth; the poles are fans, so no triangle has two equal corners."""
    mesh = MeshBuilder(name)
    grid = []
    for r in range(rings + 1):
        theta = math.pi * r / rings  # 0 at the top
        row = []
        for s in range(segments + 1):
            phi = 2 * math.pi * s / segments
            d = (math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi))
            row.append(mesh.vertex([radius * x for x in d], d, (s / segments, 1 - r / rings)))
        grid.append(row)
    for r in range(rings):
        for s in range(segments):
            a, b = grid[r][s], grid[r][s + 1]
            c, d = grid[r + 1][s + 1], grid[r + 1][s]
            # phi turns from +x to +z, so (a, b, c, d) is triangle()'s order
            # seen from outside.
            if r == 0:
                mesh.triangle(a, c, d)
            elif r == rings - 1:
                mesh.triangle(a, b, d)
            else:
                mesh.quad(a, b, c, d)
    return mesh


def lathe(name, profile, segments=24, smooth=True, colour=None):
    """Revolves a profile [(radius, y), ...] from bottom to top about y.
    End points with radius 0 close the solid; a profile that ends off the
    axis gets a flat cap there."""
    mesh = MeshBuilder(name)
    profile = [(float(r), float(y)) for r, y in profile]
    # Profile normals: outward in the (r, y) plane, averaged at inner points.
    def edge_normal(i):
        (r0, y0), (r1, y1) = profile[i], profile[i + 1]
        n = np.array([y1 - y0, -(r1 - r0)])
        return n / np.linalg.norm(n)
    count = len(profile)
    rings = []
    for i, (r, y) in enumerate(profile):
        if smooth:
            ns = [edge_normal(j) for j in (i - 1, i) if 0 <= j < count - 1]
            n2 = sum(ns) / len(ns)
        else:
            n2 = None
        ring = []
        for s in range(segments + 1):
            phi = 2 * math.pi * s / segments
            direction = (math.cos(phi), math.sin(phi))
            if r == 0.0:
                ring = None
                break
            normal = (n2[0] * direction[0], n2[1], n2[0] * direction[1]) if smooth else (0, 1, 0)
            uv = palette_uv(colour) if colour is not None else (s / segments, i / (count - 1))
            ring.append(mesh.vertex((r * direction[0], y, r * direction[1]), normal, uv))
        rings.append(ring)
    for i in range(count - 1):
        lower, upper = rings[i], rings[i + 1]
        for s in range(segments):
            if lower is None and upper is None:
                continue
            if not smooth:
                _flat_band(mesh, profile, i, s, segments, colour)
                continue
            if lower is None:  # apex below
                apex = mesh.vertex((0, profile[i][1], 0), (0, -1, 0), (0.5, 0))
                mesh.triangle(apex, upper[s], upper[s + 1])
            elif upper is None:
                apex = mesh.vertex((0, profile[i + 1][1], 0), (0, 1, 0), (0.5, 1))
                mesh.triangle(apex, lower[s + 1], lower[s])
            else:
                mesh.quad(lower[s], upper[s], upper[s + 1], lower[s + 1])
    _lathe_caps(mesh, profile, segments, colour)
    return mesh


def _ring_point(r, y, s, segments):
    phi = 2 * math.pi * s / segments
    return (r * math.cos(phi), y, r * math.sin(phi))


def _flat_band(mesh, profile, i, s, segments, colour):
    (r0, y0), (r1, y1) = profile[i], profile[i + 1]
    a = _ring_point(r0, y0, s, segments)
    b = _ring_point(r0, y0, s + 1, segments)
    c = _ring_point(r1, y1, s + 1, segments)
    d = _ring_point(r1, y1, s, segments)
    if r0 == 0.0:
        mesh.flat_polygon([a, d, c], colour)
    elif r1 == 0.0:
        mesh.flat_polygon([a, d, b], colour)
    else:
        mesh.flat_polygon([a, d, c, b], colour)


def _lathe_caps(mesh, profile, segments, colour):
    for (r, y), down in ((profile[0], True), (profile[-1], False)):
        if r == 0.0:
            continue
        ring = [_ring_point(r, y, s, segments) for s in range(segments)]
        if not down:
            ring.reverse()
        if colour is not None:
            mesh.flat_polygon(ring, colour)
            continue
        normal = (0, -1 if down else 1, 0)
        centre = mesh.vertex((0, y, 0), normal, (0.5, 0.5))
        ids = [mesh.vertex(p, normal, (0.5 + p[0] / (2 * r), 0.5 + p[2] / (2 * r))) for p in ring]
        for k in range(len(ids)):
            mesh.triangle(centre, ids[k], ids[(k + 1) % len(ids)])


def cylinder(name, radius=0.5, height=2.0, segments=24):
    return lathe(name, [(radius, -height / 2), (radius, height / 2)], segments)


def capsule(name, radius=0.5, height=2.0, segments=24, cap_rings=8):
    profile = []
    half = height / 2 - radius
    for k in range(cap_rings + 1):  # bottom hemisphere, from the pole up
        angle = -math.pi / 2 + (math.pi / 2) * k / cap_rings
        profile.append((radius * math.cos(angle), -half + radius * math.sin(angle)))
    for k in range(cap_rings + 1):
        angle = (math.pi / 2) * k / cap_rings
        profile.append((radius * math.cos(angle), half + radius * math.sin(angle)))
    profile[0] = (0.0, profile[0][1])
    profile[-1] = (0.0, profile[-1][1])
    mesh = lathe(name, profile, segments)
    # On a capsule the normal is the direction from the nearest point of the
    # axis segment, exactly; the lathe's averaged ones are close but not it.
    for i, p in enumerate(mesh.positions):
        centre = (0.0, max(-half, min(half, p[1])), 0.0)
        n = np.subtract(p, centre)
        mesh.normals[i] = tuple(float(v) for v in n / np.linalg.norm(n))
    return mesh


def grid(name, size, cells, height=None, normal_from_height=True, colour=None):
    """A y-up grid of cells x cells quads over size x size; height(x, z)
    lifts the points (a heightfield)."""
    mesh = MeshBuilder(name)
    n = cells + 1
    xs = np.linspace(-size / 2, size / 2, n)
    heights = np.zeros((n, n)) if height is None else height(xs)
    step = size / cells
    ids = np.zeros((n, n), dtype=int)
    for j in range(n):
        for i in range(n):
            # Central differences of the height give the surface normal.
            dx = (heights[j, min(i + 1, n - 1)] - heights[j, max(i - 1, 0)]) / (step * (min(i + 1, n - 1) - max(i - 1, 0)))
            dz = (heights[min(j + 1, n - 1), i] - heights[max(j - 1, 0), i]) / (step * (min(j + 1, n - 1) - max(j - 1, 0)))
            normal = (-dx, 1.0, -dz) if normal_from_height else (0, 1, 0)
            uv = palette_uv(colour) if colour is not None else (i / cells, j / cells)
            ids[j, i] = mesh.vertex((xs[i], heights[j, i], xs[j]), normal, uv)
    for j in range(cells):
        for i in range(cells):
            # triangle()'s order seen from above.
            mesh.quad(ids[j, i], ids[j + 1, i], ids[j + 1, i + 1], ids[j, i + 1])
    return mesh


def quad(name):
    """A unit square in the xy plane, its face towards -z (the camera's
    default view looks along +z)."""
    mesh = MeshBuilder(name)
    normal = (0, 0, -1)
    corners = [((-0.5, -0.5, 0), (0, 0)), ((0.5, -0.5, 0), (1, 0)), ((0.5, 0.5, 0), (1, 1)), ((-0.5, 0.5, 0), (0, 1))]
    ids = [mesh.vertex(p, normal, uv) for p, uv in corners]
    mesh.quad(ids[0], ids[3], ids[2], ids[1])
    return mesh


# --- Light volumes ---
# The lighting pass draws a light's volume with these, scaled by the light's
# range: every face lies at least one unit from the light, so the unit sphere
# (or the spot's unit cone) sits wholly inside.

def _outward(p, tri, inside):
    """tri reordered so cross(b - a, c - a) points away from the point inside."""
    a, b, c = (p[i] for i in tri)
    if np.dot(np.cross(b - a, c - a), a - inside) < 0:
        return (tri[0], tri[2], tri[1])
    return tuple(tri)


def _icosahedron_corners():
    """The 12 corners (0, +-1, +-phi) and their cyclic turns, and the 20
    faces as index triples in triangle()'s order."""
    phi = (1 + math.sqrt(5)) / 2
    corners = []
    for a in (-1.0, 1.0):
        for b in (-phi, phi):
            corners += [(0.0, a, b), (a, b, 0.0), (b, 0.0, a)]
    p = np.asarray(corners)
    faces = []
    for i in range(12):
        for j in range(i + 1, 12):
            for k in range(j + 1, 12):
                if all(abs(np.linalg.norm(p[x] - p[y]) - 2) < 1e-9 for x, y in ((i, j), (j, k), (i, k))):
                    faces.append(_outward(p, (i, j, k), np.zeros(3)))
    return p, faces


def _smooth_solid(name, p, faces):
    """Shared corners with radial normals, scaled so the nearest face plane
    is one unit from the origin."""
    nearest = min(abs(np.dot(np.cross(p[b] - p[a], p[c] - p[a]) /
                             np.linalg.norm(np.cross(p[b] - p[a], p[c] - p[a])), p[a])) for a, b, c in faces)
    mesh = MeshBuilder(name)
    for corner in p:
        direction = corner / np.linalg.norm(corner)
        u = 0.5 + math.atan2(direction[2], direction[0]) / (2 * math.pi)
        v = 0.5 + math.asin(max(-1.0, min(1.0, direction[1]))) / math.pi
        mesh.vertex(corner / nearest, direction, (u, v))
    for a, b, c in faces:
        mesh.triangle(a, b, c)
    return mesh


def icosahedron(name):
    p, faces = _icosahedron_corners()
    return _smooth_solid(name, p, faces)


def icosphere(name):
    """The icosahedron with every edge split once at its middle, pushed out
    to the sphere: 42 corners, 80 faces."""
    p, faces = _icosahedron_corners()
    radius = np.linalg.norm(p[0])
    points = [tuple(c) for c in p]
    middles = {}

    def middle(i, j):
        key = (min(i, j), max(i, j))
        if key not in middles:
            m = (np.asarray(points[i]) + np.asarray(points[j])) / 2
            points.append(tuple(m * radius / np.linalg.norm(m)))
            middles[key] = len(points) - 1
        return middles[key]

    split = []
    for a, b, c in faces:
        ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
        split += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]
    return _smooth_solid(name, np.asarray(points), split)


def pyramid(name):
    """A spot light's volume: the apex at the origin, the square base
    (+-1, +-1, 1), so the cone of half-angle 45 degrees out to z = 1 fits."""
    apex = np.zeros(3)
    base = [np.array(c) for c in ((-1.0, -1.0, 1.0), (1.0, -1.0, 1.0), (1.0, 1.0, 1.0), (-1.0, 1.0, 1.0))]
    inside = np.array([0.0, 0.0, 0.75])
    mesh = MeshBuilder(name)
    sides = [[apex, base[i], base[(i + 1) % 4]] for i in range(4)]
    for corners in sides + [base]:
        a, b, c = corners[:3]
        if np.dot(np.cross(b - a, c - a), a - inside) < 0:
            corners = corners[::-1]
        mesh.flat_polygon(corners, 0)
    return mesh


# --- Solids from sections ---

def extrude(name, outline, depth, colour):
    """A prism: outline [(x, y), ...] clockwise as drawn with x right and y
    up (the view from -z), from z = -depth / 2 to depth / 2; flat shaded."""
    mesh = MeshBuilder(name)
    front = [(x, y, -depth / 2) for x, y in outline]
    back = [(x, y, depth / 2) for x, y in outline]
    mesh.flat_polygon(front, colour)
    mesh.flat_polygon(list(reversed(back)), colour)
    for i in range(len(outline)):
        j = (i + 1) % len(outline)
        mesh.flat_polygon([front[j], front[i], back[i], back[j]], colour)
    return mesh


def loft(name, sections, colour):
    """Sections [(z, [(x, y), ...]), ...] of equal point counts, each
    clockwise as drawn with x right and y up, lofted front to back and
    capped; flat shaded. Sections must be convex for the caps."""
    mesh = MeshBuilder(name)
    rings = [[(x, y, z) for x, y in points] for z, points in sections]
    mesh.flat_polygon(rings[0], colour)
    mesh.flat_polygon(list(reversed(rings[-1])), colour)
    for k in range(len(rings) - 1):
        a, b = rings[k], rings[k + 1]
        for i in range(len(a)):
            j = (i + 1) % len(a)
            mesh.flat_polygon([a[j], a[i], b[i], b[j]], colour)
    return mesh


def ellipse(rx, ry, count, cy=0.0):
    # Clockwise as drawn with x right and y up: decreasing angle.
    return [(rx * math.cos(-2 * math.pi * k / count), cy + ry * math.sin(-2 * math.pi * k / count))
            for k in range(count)]


def value_noise(seed, size, octaves=4):
    """Smooth noise on a size x size grid in [0, 1]: bilinear lattice noise
    summed over octaves, from a fixed seed."""
    rng = np.random.RandomState(seed)
    total = np.zeros((size, size))
    amplitude, weight = 1.0, 0.0
    for octave in range(octaves):
        cells = 2 ** (octave + 2)
        lattice = rng.rand(cells + 1, cells + 1)
        t = np.linspace(0, cells, size)
        i = np.minimum(t.astype(int), cells - 1)
        f = t - i
        f = f * f * (3 - 2 * f)
        row = lattice[i][:, i] * (1 - f)[None, :] + lattice[i][:, i + 1] * f[None, :]
        row2 = lattice[i + 1][:, i] * (1 - f)[None, :] + lattice[i + 1][:, i + 1] * f[None, :]
        total += amplitude * (row * (1 - f)[:, None] + row2 * f[:, None])
        weight += amplitude
        amplitude *= 0.5
    return total / weight


def heightfield(name, seed, size=20.0, cells=32, height=2.0):
    noise = value_noise(seed, cells + 1)
    return grid(name, size, cells, height=lambda xs: noise * height)


def fighter(name):
    """A compound: a lofted fuselage, an extruded wing and tail, a lathed
    nose cone and canopy, one sub-mesh each, flat shaded."""
    mesh = MeshBuilder(name)
    fuselage = loft("fuselage", [
        (-2.0, ellipse(0.25, 0.25, 8)),
        (-1.0, ellipse(0.45, 0.4, 8)),
        (1.0, ellipse(0.4, 0.35, 8)),
        (2.2, ellipse(0.15, 0.2, 8, cy=0.1)),
    ], colour=1)
    wing = extrude("wing", [(-2.6, 0.0), (-0.3, 0.6), (0.3, 0.6), (2.6, 0.0), (0.3, -0.4), (-0.3, -0.4)],
                   depth=0.08, colour=2)
    # The wing's outline lies in x-y; lay it flat in x-z.
    wing = _rotate_x(wing, -90.0)
    tail = extrude("tail", [(0.0, 0.0), (0.6, 0.8), (0.9, 0.8), (0.6, 0.0)], depth=0.06, colour=3)
    tail = _rotate_y(tail, 90.0)
    nose = lathe("nose", [(0.0, 0.0), (0.25, 0.5)], segments=8, smooth=False, colour=4)
    nose = _rotate_x(nose, 90.0)
    canopy = lathe("canopy", [(0.0, -0.35), (0.18, -0.25), (0.22, 0.0), (0.18, 0.25), (0.0, 0.35)],
                   segments=8, smooth=False, colour=5)
    canopy = _rotate_x(canopy, 90.0)
    mesh.append(fuselage)
    mesh.append(wing, (0.0, 0.0, 0.2))
    mesh.append(tail, (0.0, 0.2, 1.4))
    # The cone's base sits inside the fuselage, not on its front cap: parts
    # that share corners would not be closed solids each.
    mesh.append(nose, (0.0, 0.0, -2.45))
    mesh.append(canopy, (0.0, 0.4, -0.6))
    return mesh


def _transformed(mesh, matrix):
    out = MeshBuilder(mesh.name)
    out.positions = [tuple(float(v) for v in matrix @ np.asarray(p)) for p in mesh.positions]
    out.normals = [tuple(float(v) for v in matrix @ np.asarray(n)) for n in mesh.normals]
    out.uvs = list(mesh.uvs)
    out.sub_meshes = [list(s) for s in mesh.sub_meshes]
    # A rotation keeps the winding; a mirror would have to reverse it.
    assert np.linalg.det(matrix) > 0
    return out


def _rotate_x(mesh, degrees):
    a = math.radians(degrees)
    return _transformed(mesh, np.array([[1, 0, 0], [0, math.cos(a), -math.sin(a)], [0, math.sin(a), math.cos(a)]]))


def _rotate_y(mesh, degrees):
    a = math.radians(degrees)
    return _transformed(mesh, np.array([[math.cos(a), 0, math.sin(a)], [0, 1, 0], [-math.sin(a), 0, math.cos(a)]]))


# --- The recipe list: file name -> (builder, closed) ---

RECIPES = [
    # The engine's primitive meshes, at their built-in names' sizes.
    ("Cube.mesh.json", lambda: box("Cube", colour=None), True),
    ("Sphere.mesh.json", lambda: uv_sphere("Sphere"), True),
    ("Cylinder.mesh.json", lambda: cylinder("Cylinder"), True),
    ("Capsule.mesh.json", lambda: capsule("Capsule"), True),
    ("Plane.mesh.json", lambda: grid("Plane", 10.0, 10), False),
    ("Quad.mesh.json", lambda: quad("Quad"), False),
    ("icosahedron.mesh.json", lambda: icosahedron("icosahedron"), True),
    ("icosphere.mesh.json", lambda: icosphere("icosphere"), True),
    ("pyramid.mesh.json", lambda: pyramid("pyramid"), True),
    # Content.
    ("fighter.mesh.json", lambda: fighter("fighter"), True),
    ("buoy.mesh.json", lambda: lathe("buoy", [(0.0, -0.6), (0.3, -0.5), (0.5, 0.0), (0.3, 0.4), (0.1, 0.5),
                                               (0.1, 1.2), (0.0, 1.3)], segments=12, smooth=False, colour=6), True),
    ("crate.mesh.json", lambda: box("crate", (1.2, 0.8, 0.8), colour=7), True),
    ("hexprism.mesh.json", lambda: extrude("hexprism", ellipse(0.5, 0.5, 6), depth=1.0, colour=8), True),
    ("island.mesh.json", lambda: heightfield("island", seed=1701), False),
]
