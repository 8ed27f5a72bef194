#!/usr/bin/env python3
"""Independent answers about the navigation fixtures, from the writer's JSON
description, with shapely for geometry and networkx for graphs.

  nav_oracle.py adjacency FIXTURE.json
      one line per ground polygon: its reference, then the references of the
      ground polygons whose boundaries run together (within 0.01, longer than
      0.05) at heights within twice the walkable climb
  nav_oracle.py path FIXTURE.json START END
      networkx's shortest polygon path (fewest polygons) as references
  nav_oracle.py straight FIXTURE.json < CASES
      each case line "r1 r2 ... | x z x z ...": "ok" when the points lie in
      the union of the corridor's polygons and the polyline is no longer than
      the shortest path inside that union plus 1e-3, else "fail ..."
"""
import json
import sys

import networkx as nx
from shapely.geometry import LineString, Point, Polygon
from shapely.ops import unary_union


def load(path):
    with open(path) as f:
        desc = json.load(f)
    polys = {}
    for tile in desc["tiles"]:
        for p in tile["polys"]:
            if p["type"] == 0:
                polys[p["ref"]] = (p, tile)
    return desc, polys


def shape(p):
    return Polygon([(v[0], v[2]) for v in p["verts"]])


def height_on_boundary(p, x, z):
    best = None
    vs = p["verts"]
    for i in range(len(vs)):
        a, b = vs[i], vs[(i + 1) % len(vs)]
        seg = LineString([(a[0], a[2]), (b[0], b[2])])
        d = seg.distance(Point(x, z))
        if best is None or d < best[0]:
            t = seg.project(Point(x, z)) / seg.length if seg.length > 0 else 0.0
            best = (d, a[1] + (b[1] - a[1]) * t)
    return best[1]


def adjacency(desc, polys):
    g = nx.Graph()
    shapes = {r: shape(p) for r, (p, _) in polys.items()}
    for r in polys:
        g.add_node(r)
    refs = sorted(polys)
    for i, ra in enumerate(refs):
        for rb in refs[i + 1:]:
            a, b = shapes[ra], shapes[rb]
            if a.distance(b) > 0.011:
                continue
            shared = a.boundary.buffer(0.01).intersection(b.boundary)
            if shared.length <= 0.05:
                continue
            climb = 2 * min(polys[ra][1]["climb"], polys[rb][1]["climb"])
            ok = False
            for x, z in shared.envelope.exterior.coords if shared.envelope.geom_type == "Polygon" else shared.coords:
                if abs(height_on_boundary(polys[ra][0], x, z) - height_on_boundary(polys[rb][0], x, z)) <= climb:
                    ok = True
            if ok:
                g.add_edge(ra, rb)
    return g


def shortest_inside(region, start, end):
    inside = region.buffer(1e-6)
    nodes = [start, end]
    geoms = region.geoms if region.geom_type == "MultiPolygon" else [region]
    for geom in geoms:
        nodes += list(geom.exterior.coords)[:-1]
        for ring in geom.interiors:
            nodes += list(ring.coords)[:-1]
    g = nx.Graph()
    for i in range(len(nodes)):
        for j in range(i + 1, len(nodes)):
            line = LineString([nodes[i], nodes[j]])
            if inside.covers(line):
                g.add_edge(i, j, weight=line.length)
    return nx.dijkstra_path_length(g, 0, 1)


def avoid(line):
    """The sampling avoidance over numpy arrays, one level's candidates at
    once: "pos(3) rad vmax vel(3) dvel(3) params(9) ncircles [pos(3) rad
    weight vel(3) dvel(3)]... nsegments [p(3) q(3)]..." -> "vx vz samples"."""
    import numpy as np
    f = np.float32
    v = [float(x) for x in line.split()]
    pos, rad, vmax = np.array(v[0:3], f)[[0, 2]], f(v[3]), f(v[4])
    vel, dvel = np.array(v[5:8], f)[[0, 2]], np.array(v[8:11], f)[[0, 2]]
    bias, wdv, wcv, wside, wtoi, horiz = [f(x) for x in v[11:17]]
    divs, rings, depth = int(v[17]), int(v[18]), int(v[19])
    i = 20
    nc = int(v[i]); i += 1
    circles = []
    for _ in range(nc):
        circles.append((np.array(v[i:i + 3], f)[[0, 2]], f(v[i + 3]), f(v[i + 4]), np.array(v[i + 5:i + 8], f)[[0, 2]],
                        np.array(v[i + 8:i + 11], f)[[0, 2]]))
        i += 11
    nsg = int(v[i]); i += 1
    segs = []
    for _ in range(nsg):
        segs.append((np.array(v[i:i + 3], f)[[0, 2]], np.array(v[i + 3:i + 6], f)[[0, 2]]))
        i += 6
    if nc == 0 and nsg == 0:
        return "%.9g %.9g 0" % (dvel[0], dvel[1])
    if vmax < 1e-5:
        return "0 0 0"
    cross = lambda a, b: a[..., 0] * b[..., 1] - a[..., 1] * b[..., 0]
    prepared = []
    for cp, cr_, w, cv, cdv in circles:
        d = cp - pos
        if d @ d < 1e-5:
            d = np.array([1, d[1]], f)
        d = d / np.sqrt(d @ d)
        dv = cdv - dvel
        c = dv[0] * d[1] - dv[1] * d[0]
        n = np.array([-d[1], d[0]], f) if c < 0.01 else np.array([d[1], -d[0]], f)
        prepared.append((cp, cr_, w, cv, d, n))
    touching = []
    for p, q in segs:
        e = q - p
        t = np.clip(((pos - p) @ e) / (e @ e), 0, 1) if e @ e > 0 else f(0)
        r = p + t * e - pos
        touching.append(r @ r < 1e-4)

    def penalty(cand):
        tmin = np.full(len(cand), horiz, f)
        side = np.zeros(len(cand), f)
        for cp, cr_, w, cv, d, n in prepared:
            vab = cand - (vel + w * (cv - vel))
            side += np.clip(np.minimum(vab @ d * 0.5 + 0.5, vab @ n * 2), 0, 1)
            s = cp - pos
            r = rad + cr_
            c = s @ s - r * r
            a = np.einsum("ij,ij->i", vab, vab)
            b = vab @ s
            disc = b * b - a * c
            ok = (a >= 1e-4) & (disc >= 0)
            with np.errstate(all="ignore"):
                rd = np.sqrt(np.where(ok, disc, 0))
                t0 = (b - rd) / a
                t1 = (b + rd) / a
            t0 = np.where((t0 < 0) & (t1 > 0), -0.5 * t0, t0)
            hit = ok & (t0 >= 0) & (t0 < tmin)
            tmin = np.where(hit, t0, tmin)
        for (p, q), touch in zip(segs, touching):
            e = q - p
            if touch:
                normal = np.array([-e[1], e[0]], f)
                wall = np.where(cand @ normal < 0, np.inf, 0.0)
            else:
                w_ = pos - p
                d = cross(cand, e)
                with np.errstate(all="ignore"):
                    t = cross(e, w_) / d
                    sp = cross(cand, w_) / d
                ok = (np.abs(d) >= 1e-6) & (t >= 0) & (sp >= 0) & (sp <= 1)
                wall = np.where(ok, t, np.inf)
            tmin = np.minimum(tmin, 2 * wall)
        if nc:
            side = side / nc
        dd = np.linalg.norm(cand - dvel, axis=1)
        dc = np.linalg.norm(cand - vel, axis=1)
        return wdv * dd / vmax + wcv * dc / vmax + wside * side + wtoi / (0.1 + tmin / horiz)

    divs = min(max(divs, 1), 32)
    rings = min(max(rings, 1), 4)
    step = 2 * np.pi / divs
    base = np.arctan2(dvel[1], dvel[0])
    pattern = [(0.0, 0.0)]
    for j in range(rings):
        radius = (rings - j) / rings
        a0 = base + (step / 2 if j % 2 == 1 else 0)
        for k in range(divs):
            pattern.append((np.cos(a0 + k * step) * radius, np.sin(a0 + k * step) * radius))
    pattern = np.array(pattern, f)
    centre = dvel * bias
    radius = vmax * (1 - bias)
    samples = 0
    for _ in range(depth):
        cand = centre + pattern * radius
        keep = np.einsum("ij,ij->i", cand, cand) <= (vmax + 0.001) ** 2
        cand = cand[keep]
        samples += len(cand)
        if len(cand):
            centre = cand[np.argmin(penalty(cand))]
        else:
            centre = np.zeros(2, f)
        radius = radius / 2
    return "%.9g %.9g %d" % (centre[0], centre[1], samples)


def main():
    command, fixture = sys.argv[1], sys.argv[2]
    desc, polys = load(fixture)
    if command == "adjacency":
        g = adjacency(desc, polys)
        for r in sorted(polys):
            print(r, *sorted(g.neighbors(r)))
    elif command == "path":
        g = adjacency(desc, polys)
        print(*nx.shortest_path(g, int(sys.argv[3]), int(sys.argv[4])))
    elif command == "straight":
        for line in sys.stdin:
            if not line.strip():
                continue
            left, right = line.split("|")
            corridor = [int(v) for v in left.split()]
            nums = [float(v) for v in right.split()]
            pts = list(zip(nums[0::2], nums[1::2]))
            region = unary_union([shape(polys[r][0]) for r in corridor if r in polys])
            path = LineString(pts) if len(pts) > 1 else Point(pts[0])
            if not region.buffer(1e-3).covers(path):
                print("fail outside corridor")
                continue
            length = path.length if len(pts) > 1 else 0.0
            best = shortest_inside(region, pts[0], pts[-1])
            if length > best + 1e-3:
                print("fail length %.6f > shortest %.6f" % (length, best))
                continue
            print("ok")
    elif command == "avoid":
        for line in sys.stdin:
            if line.strip():
                print(avoid(line))
    elif command == "covers":
        # "ref x z" per line: does that polygon (within 1e-3) hold the point?
        for line in sys.stdin:
            if not line.strip():
                continue
            ref, x, z = line.split()
            ref = int(ref)
            ok = ref in polys and shape(polys[ref][0]).buffer(1e-3).covers(Point(float(x), float(z)))
            print("ok" if ok else "fail")
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
