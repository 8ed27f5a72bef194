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
