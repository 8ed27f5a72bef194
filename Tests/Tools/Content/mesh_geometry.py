"""Geometry checks of triangle meshes, in numpy, written from the engine's
conventions and nothing of the generators: front faces are clockwise on the
screen seen from the front (the device's GL_CW), which makes a front face's
outward normal cross(b - a, c - a) in world coordinates, the normal the
engine's normal recalculation adds up."""
import numpy as np


def face_normals(positions, triangles):
    a, b, c = (positions[triangles[:, k]] for k in range(3))
    return np.cross(b - a, c - a)


def signed_volume(positions, triangles):
    """Positive for a closed surface whose front faces look outwards."""
    a, b, c = (positions[triangles[:, k]] for k in range(3))
    return float(np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6.0)


def welded(positions, triangles, tolerance=1e-5):
    """Triangles over corner ids shared by equal positions (split normals
    and UV seams make several vertices of one point)."""
    keys = np.round(positions / tolerance).astype(np.int64)
    _, ids = np.unique(keys, axis=0, return_inverse=True)
    return ids.reshape(-1)[triangles]


def edge_faults(triangles):
    """Directed edges that are not matched once by the reverse edge: a
    closed, consistently wound surface has none."""
    edges = {}
    for t in triangles:
        for k in range(3):
            e = (int(t[k]), int(t[(k + 1) % 3]))
            edges[e] = edges.get(e, 0) + 1
    faults = []
    for (u, v), count in edges.items():
        if count != 1 or edges.get((v, u), 0) != 1:
            faults.append((u, v))
    return faults


def degenerate_triangles(positions, triangles, min_area=1e-9):
    areas = np.linalg.norm(face_normals(positions, triangles), axis=1) / 2
    return np.nonzero(areas <= min_area)[0]


def check_mesh(positions, normals, triangles, closed):
    """A list of faults, empty when the mesh passes."""
    faults = []
    bad = degenerate_triangles(positions, triangles)
    if len(bad):
        faults.append("%d degenerate triangles (first %d)" % (len(bad), bad[0]))
    lengths = np.linalg.norm(normals, axis=1)
    if np.abs(lengths - 1).max() > 1e-4:
        faults.append("normal of length %g" % lengths[np.abs(lengths - 1).argmax()])
    # Every triangle faces the way its corners' normals say.
    n = face_normals(positions, triangles)
    n /= np.linalg.norm(n, axis=1, keepdims=True)
    agreement = np.einsum("ij,ij->i", np.repeat(n, 3, axis=0), normals[triangles.reshape(-1)])
    if agreement.min() <= 0:
        faults.append("triangle %d faces against its normals" % (agreement.argmin() // 3))
    if closed:
        open_edges = edge_faults(welded(positions, triangles))
        if open_edges:
            faults.append("%d unmatched edges" % len(open_edges))
        volume = signed_volume(positions, triangles)
        if volume <= 0:
            faults.append("signed volume %g" % volume)
    return faults


def unit_sphere_support(n):
    return np.linalg.norm(n)


def unit_cone_support(n):
    """The furthest the cone x^2 + y^2 <= z^2, 0 <= z <= 1 reaches along n:
    its apex at the origin or a point of its rim at z = 1."""
    return max(0.0, n[2] + np.hypot(n[0], n[1]))


def uncovered_faces(positions, triangles, support, tolerance=1e-5):
    """Faces whose plane cuts into the convex shape given by its support
    function: a closed convex mesh with none encloses the shape."""
    n = face_normals(positions, triangles)
    n /= np.linalg.norm(n, axis=1, keepdims=True)
    offsets = np.einsum("ij,ij->i", n, positions[triangles[:, 0]])
    return [i for i in range(len(triangles)) if support(n[i]) > offsets[i] + tolerance]
