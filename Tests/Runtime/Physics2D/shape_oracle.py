"""Shapely's answers for the 2D shape tests, read from standard input.

polygon cases: "case", then "path x y x y ..." lines (the transformed
outline) and "piece x y ..." lines (the fixtures' convex pieces), then
"end". Prints, per case, the area of the odd-rule region of the paths and
the area of the symmetric difference between that region and the union of
the pieces.

segment cases: "shape x y ..." lines (closed outlines, one per collider, in
order) and "segment x0 y0 x1 y1". Prints, per shape, the fraction along the
segment of its first point inside the shape, or -1 when the segment misses
it.
"""
import sys

from shapely.geometry import LineString, Point, Polygon
from shapely.ops import polygonize, unary_union


def points_of(fields):
    values = [float(v) for v in fields]
    return list(zip(values[0::2], values[1::2]))


def odd_rule_inside(point, rings):
    x, y = point
    inside = False
    for ring in rings:
        n = len(ring)
        for i in range(n):
            ax, ay = ring[i]
            bx, by = ring[(i + 1) % n]
            if (ay > y) != (by > y):
                cross_x = ax + (y - ay) * (bx - ax) / (by - ay)
                if cross_x > x:
                    inside = not inside
    return inside


def odd_rule_region(rings):
    lines = [LineString(ring + [ring[0]]) for ring in rings if len(ring) >= 2]
    noded = unary_union(lines)
    faces = [face for face in polygonize(noded)
             if odd_rule_inside(face.representative_point().coords[0], rings)]
    return unary_union(faces) if faces else Polygon()


def polygon_case(paths, pieces):
    region = odd_rule_region(paths)
    union = unary_union([Polygon(p) for p in pieces]) if pieces else Polygon()
    missing = region.difference(union)
    # Eroded by a little more than half the weld distance, slivers vanish.
    thick = missing.buffer(-0.003).area
    print("%.12g %.12g %.12g %.12g" % (region.area, region.symmetric_difference(union).area,
                                        union.difference(region).area, thick))


def segment_case(shapes, segment):
    (x0, y0), (x1, y1) = segment
    line = LineString([(x0, y0), (x1, y1)])
    length = line.length
    for ring in shapes:
        shape = Polygon(ring)
        if shape.covers(Point(x0, y0)):
            print("0")
            continue
        crossing = line.intersection(shape)
        if crossing.is_empty:
            print("-1")
            continue
        best = min(line.project(Point(c)) for g in getattr(crossing, "geoms", [crossing]) for c in g.coords)
        print("%.9g" % (best / length))


def main():
    paths, pieces, shapes = [], [], []
    for raw in sys.stdin:
        fields = raw.split()
        if not fields:
            continue
        kind = fields[0]
        if kind == "case":
            paths, pieces = [], []
        elif kind == "path":
            paths.append(points_of(fields[1:]))
        elif kind == "piece":
            pieces.append(points_of(fields[1:]))
        elif kind == "end":
            polygon_case(paths, pieces)
        elif kind == "shape":
            shapes.append(points_of(fields[1:]))
        elif kind == "segment":
            segment_case(shapes, points_of(fields[1:]))
            shapes = []


if __name__ == "__main__":
    main()
