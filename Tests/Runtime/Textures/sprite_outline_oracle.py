#!/usr/bin/env python3
"""Checks sprite outlines with shapely: every outline is a valid polygon, the
outlines cover every opaque pixel centre, and the triangles' areas sum to
the outlines' area (outer outlines less holes).

Two things the outline algorithm does are allowed for. Clipping an outer
outline to its bounds can leave the ring touching itself at one vertex (a
pinch, no crossing): such a ring is accepted when its area survives
shapely's repair unchanged. And where two outlines cross each other the
tessellator's new crossing vertices are rounded to whole units, so the
triangles' area is only compared for shapes whose outlines do not cross.

Usage: sprite_outline_oracle.py SHAPES.json  (exit 1 with a report on failure)
"""
import json
import sys

from shapely.geometry import Point, Polygon
from shapely.ops import unary_union
from shapely.validation import explain_validity


def main(path):
    with open(path) as f:
        shapes = json.load(f)
    failures = []
    compared = 0
    pinched = 0
    for n, shape in enumerate(shapes):
        outers, holes = [], []
        for outline in shape["outlines"]:
            points = outline["points"]
            if len(points) < 3:
                failures.append(f"shape {n}: an outline of {len(points)} points")
                continue
            polygon = Polygon(points)
            if not polygon.is_valid:
                repaired = polygon.buffer(0)
                pinch = explain_validity(polygon).startswith("Ring Self-intersection")
                if not pinch or abs(repaired.area - polygon.area) > 1e-6:
                    failures.append(f"shape {n}: outline {points} is not a valid polygon")
                    continue
                pinched += 1
                polygon = repaired
            (outers if outline["sign"] == 43 else holes).append(polygon)
        if not outers:
            if shape["opaque"]:
                failures.append(f"shape {n}: opaque pixels but no outer outline")
            continue
        covered = unary_union(outers)
        if holes:
            covered = covered.difference(unary_union(holes))
        crossing = False
        rings = outers + holes
        for i in range(len(rings)):
            for j in range(i + 1, len(rings)):
                meeting = rings[i].boundary.intersection(rings[j].boundary)
                points = [meeting] if meeting.geom_type == "Point" else getattr(meeting, "geoms", [])
                if any(p.geom_type == "Point" and (p.x != int(p.x) or p.y != int(p.y)) for p in points):
                    crossing = True
        triangles = shape["triangles"]
        area = 0.0
        for t in range(0, len(triangles), 3):
            (ax, ay), (bx, by), (cx, cy) = triangles[t:t + 3]
            area += abs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2.0
        if not crossing:
            compared += 1
        if not crossing and abs(area - covered.area) > 1e-3 * max(1.0, covered.area):
            failures.append(f"shape {n}: triangles cover {area}, outlines {covered.area}")
        for x, y in shape["opaque"]:
            if not covered.buffer(1e-6).contains(Point(x + 0.5, y + 0.5)):
                failures.append(f"shape {n}: pixel ({x}, {y}) is outside its outlines")
                break
    if compared < len(shapes) // 2:
        failures.append(f"only {compared} of {len(shapes)} shapes had outlines that do not cross")
    print(f"{len(shapes)} shapes, areas compared on {compared}, {pinched} pinched rings")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
