#!/usr/bin/env python3
"""Writes navigation tile sets ('MSET' version 1 holding 'DNAV' version 13
tiles) from polygon soups, with Python's struct only, little-endian, and a
JSON description of each set's polygons for the test oracles.

  tileset.py OUTPUT_FOLDER [LARGE_FOLDER]

The benchmarks' large meshes go to LARGE_FOLDER when it is given. Each fixture is NAME.mset (the blob) and NAME.json (tile references, grid
places, polygon corners in world space, areas and kinds). The writer knows
nothing of the engine's reader: polygons are wound clockwise on the x-z plane
(x right, z up), neighbours come from shared corner pairs, border edges from
the tile bounds, detail meshes are fans (optionally around a raised centre)
and the BV tree splits at the median of the longest axis.
"""
import json
import math
import os
import struct
import sys

TILESET_MAGIC = 0x4D534554
TILE_MAGIC = 0x444E4156
EXTERNAL = 0x8000
NULL_LINK = 0xFFFFFFFF


def next_pow2(v):
    p = 1
    while p < v:
        p *= 2
    return p


def ilog2(v):
    r = 0
    while v > 1:
        v >>= 1
        r += 1
    return r


def ref_bits(max_tiles, max_polys):
    tile_bits = ilog2(next_pow2(max_tiles))
    poly_bits = ilog2(next_pow2(max_polys))
    salt_bits = min(31, 32 - tile_bits - poly_bits)
    return salt_bits, tile_bits, poly_bits


def encode_ref(salt, tile, poly, tile_bits, poly_bits):
    return (salt << (poly_bits + tile_bits)) | (tile << poly_bits) | poly


def signed_area_xz(pts):
    a = 0.0
    for i in range(len(pts)):
        x0, _, z0 = pts[i]
        x1, _, z1 = pts[(i + 1) % len(pts)]
        a += x0 * z1 - x1 * z0
    return a / 2.0


class Tile:
    def __init__(self, x, y, layer, bmin, bmax, climb=0.5, radius=0.3, height=2.0, height_mesh=False,
                 border_tolerance=1e-6):
        self.x, self.y, self.layer = x, y, layer
        self.bmin, self.bmax = list(bmin), list(bmax)
        self.climb, self.radius, self.height = climb, radius, height
        self.height_mesh = height_mesh
        self.border_tolerance = border_tolerance
        self.polys = []  # (pts, area, flags)
        self.cons = []

    def add_poly(self, pts, area=0, flags=1):
        pts = [tuple(float(c) for c in p) for p in pts]
        if signed_area_xz(pts) > 0:
            pts = pts[::-1]
        self.polys.append((pts, area, flags))
        return len(self.polys) - 1

    def add_rect(self, x0, z0, x1, z1, y=0.0, area=0, flags=1):
        return self.add_poly([(x0, y, z0), (x0, y, z1), (x1, y, z1), (x1, y, z0)], area, flags)

    def add_offmesh(self, start, end, radius, bidirectional, area=0, flags=None, side=0xFF, cost=-1.0, user=0):
        self.cons.append(dict(start=[float(c) for c in start], end=[float(c) for c in end], radius=radius,
                              bidir=bidirectional, area=area, flags=(1 << area) if flags is None else flags,
                              side=side, cost=cost, user=user))
        return len(self.cons) - 1

    def border_dir(self, a, b):
        t = self.border_tolerance
        if abs(a[0] - self.bmax[0]) <= t and abs(b[0] - self.bmax[0]) <= t:
            return 0
        if abs(a[2] - self.bmax[2]) <= t and abs(b[2] - self.bmax[2]) <= t:
            return 2
        if abs(a[0] - self.bmin[0]) <= t and abs(b[0] - self.bmin[0]) <= t:
            return 4
        if abs(a[2] - self.bmin[2]) <= t and abs(b[2] - self.bmin[2]) <= t:
            return 6
        return None

    def build(self, bv=True, link_capacity=None, detail_centre=None, quant=20.0):
        verts = []
        index = {}

        def vid(p):
            key = tuple(round(c, 5) for c in p)
            if key not in index:
                index[key] = len(verts)
                verts.append(p)
            return index[key]

        ground = [([vid(p) for p in pts], area, flags) for pts, area, flags in self.polys]
        edge_owner = {}
        for pi, (vs, _, _) in enumerate(ground):
            for j in range(len(vs)):
                key = frozenset((vs[j], vs[(j + 1) % len(vs)]))
                edge_owner.setdefault(key, []).append(pi)
        poly_records = []
        internal = border = 0
        for pi, (vs, area, flags) in enumerate(ground):
            neis = []
            for j in range(len(vs)):
                a, b = vs[j], vs[(j + 1) % len(vs)]
                owners = [o for o in edge_owner[frozenset((a, b))] if o != pi]
                if owners:
                    neis.append(owners[0] + 1)
                    internal += 1
                else:
                    d = self.border_dir(verts[a], verts[b])
                    if d is None:
                        neis.append(0)
                    else:
                        neis.append(EXTERNAL | d)
                        border += 1
            poly_records.append((vs, neis, flags, len(vs), area & 0x3F))
        off_base = len(ground)
        for ci, con in enumerate(self.cons):
            a = vid(tuple(con["start"]))
            b = len(verts)
            verts.append(tuple(con["end"]))  # never shared: linking moves it
            poly_records.append(([a, b], [0, 0], con["flags"], 2, (con["area"] & 0x3F) | 0x40))
            con["poly"] = off_base + ci
        if link_capacity is None:
            link_capacity = internal + 4 * border + 4 * len(self.cons) + 8

        # Detail meshes: fans of the polygon's corners, or around a raised centre.
        dmeshes, dverts, dtris = [], [], []
        if not self.height_mesh:
            for vs, _, _ in ground:
                n = len(vs)
                vert_base, tri_base = len(dverts), len(dtris)
                if detail_centre is None:
                    for i in range(1, n - 1):
                        fl = (1 << 2) | ((1 << 0) if i == 1 else 0) | ((1 << 4) if i + 1 == n - 1 else 0)
                        dtris.append((0, i, i + 1, fl))
                    dmeshes.append((vert_base, tri_base, 0, n - 2))
                else:
                    cx = sum(verts[v][0] for v in vs) / n
                    cz = sum(verts[v][2] for v in vs) / n
                    cy = sum(verts[v][1] for v in vs) / n + detail_centre
                    dverts.append((cx, cy, cz))
                    for i in range(n):
                        dtris.append((n, i, (i + 1) % n, 1 << 2))
                    dmeshes.append((vert_base, tri_base, 1, n))

        # BV tree over the ground polygons, quantised from the tile's minimum.
        nodes = []
        if bv and ground:
            items = []
            for pi, (vs, _, _) in enumerate(ground):
                qmin = [max(0, min(65535, int(math.floor((min(verts[v][k] for v in vs) - self.bmin[k]) * quant))))
                        for k in range(3)]
                qmax = [max(0, min(65535, int(math.ceil((max(verts[v][k] for v in vs) - self.bmin[k]) * quant))))
                        for k in range(3)]
                items.append((qmin, qmax, pi))

            def subdivide(its):
                if len(its) == 1:
                    nodes.append([its[0][0], its[0][1], its[0][2]])
                    return
                lo = [min(i[0][k] for i in its) for k in range(3)]
                hi = [max(i[1][k] for i in its) for k in range(3)]
                me = len(nodes)
                nodes.append([lo, hi, 0])
                axis = max(range(3), key=lambda k: hi[k] - lo[k])
                its = sorted(its, key=lambda i: (i[0][axis] + i[1][axis], i[2]))
                mid = len(its) // 2
                subdivide(its[:mid])
                subdivide(its[mid:])
                nodes[me][2] = -(len(nodes) - me)
            subdivide(items)

        ymin = min([self.bmin[1]] + [v[1] for v in verts])
        ymax = max([self.bmax[1]] + [v[1] for v in verts])
        header = struct.pack("<IiiiiIiiiiiiiiiIfff3f3ff", TILE_MAGIC, 13, self.x, self.y, self.layer, 0xC0FFEE,
                             len(poly_records), len(verts), link_capacity, len(dmeshes), len(dverts), len(dtris),
                             len(nodes), len(self.cons), off_base, 1 if self.height_mesh else 0, self.height,
                             self.radius, self.climb, self.bmin[0], ymin, self.bmin[2], self.bmax[0], ymax,
                             self.bmax[2], quant)
        assert len(header) == 104
        out = bytearray(header)
        for v in verts:
            out += struct.pack("<3f", *v)
        for vs, neis, flags, nv, at in poly_records:
            out += struct.pack("<I6H6HIBB2x", NULL_LINK, *(list(vs) + [0] * (6 - len(vs))),
                               *(list(neis) + [0] * (6 - len(neis))), flags, nv, at)
        out += b"\xAB" * (12 * link_capacity)  # rewritten at load
        for m in dmeshes:
            out += struct.pack("<IIHH", *m)
        for v in dverts:
            out += struct.pack("<3f", *v)
        for t in dtris:
            out += struct.pack("<4H", *t)
        for lo, hi, idx in nodes:
            out += struct.pack("<3H3Hi", *lo, *hi, idx)
        for con in self.cons:
            out += struct.pack("<3f3fffHBBI", *con["start"], *con["end"], con["radius"], con["cost"], con["poly"],
                               1 if con["bidir"] else 0, con["side"], con["user"])
        self.verts = verts
        self.poly_records = poly_records
        self.off_base = off_base
        return bytes(out)


def write_set(folder, name, tiles, origin=(0.0, 0.0, 0.0), tile_size=(10.0, 10.0), max_tiles=None,
              max_polys=None, builds=None, empty_records=0, describe=True):
    """tiles: list of Tile; builds: per tile keyword arguments of Tile.build."""
    builds = builds or [{} for _ in tiles]
    blobs = [t.build(**b) for t, b in zip(tiles, builds)]
    max_tiles = max_tiles or len(tiles) + empty_records
    max_polys = max_polys or max(len(t.poly_records) for t in tiles)
    salt_bits, tile_bits, poly_bits = ref_bits(max_tiles, max_polys)
    count = len(tiles) + empty_records
    out = bytearray(struct.pack("<Iii3fffii", TILESET_MAGIC, 1, count, *origin, *tile_size, max_tiles, max_polys))
    desc = dict(origin=list(origin), tileSize=list(tile_size), maxTiles=max_tiles, maxPolys=max_polys,
                saltBits=salt_bits, tileBits=tile_bits, polyBits=poly_bits, tiles=[])
    for i, (t, blob) in enumerate(zip(tiles, blobs)):
        ref = encode_ref(1, i, 0, tile_bits, poly_bits)
        out += struct.pack("<II", ref, len(blob)) + blob
        polys = []
        for pi, (vs, neis, flags, nv, at) in enumerate(t.poly_records):
            polys.append(dict(ref=ref | pi, verts=[list(t.verts[v]) for v in vs], area=at & 0x3F, type=at >> 6,
                              flags=flags, neis=neis))
        desc["tiles"].append(dict(ref=ref, x=t.x, y=t.y, layer=t.layer, climb=t.climb, radius=t.radius,
                                  bmin=t.bmin, bmax=t.bmax, polys=polys, offMeshBase=t.off_base,
                                  cons=[dict((k, v) for k, v in c.items()) for c in t.cons]))
    for _ in range(empty_records):
        out += struct.pack("<II", 0, 0)
    with open(os.path.join(folder, name + ".mset"), "wb") as f:
        f.write(out)
    if describe:
        with open(os.path.join(folder, name + ".json"), "w") as f:
            json.dump(desc, f, indent=1)


def grid_tile(n, cell, x=0, y=0, area_column=None, origin=(0.0, 0.0)):
    t = Tile(x, y, 0, (origin[0], -1.0, origin[1]), (origin[0] + n * cell, 1.0, origin[1] + n * cell))
    for j in range(n):
        for i in range(n):
            area = 3 if area_column is not None and i == area_column else 0
            t.add_rect(origin[0] + i * cell, origin[1] + j * cell, origin[0] + (i + 1) * cell,
                       origin[1] + (j + 1) * cell, area=area, flags=1 << area)
    return t


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    # A 10 x 10 grid of unit squares in one tile; column 5 is area 3.
    write_set(folder, "grid", [grid_tile(10, 1.0, area_column=5)], max_tiles=4, max_polys=100)
    write_set(folder, "grid_nobv", [grid_tile(10, 1.0, area_column=5)], max_tiles=4, max_polys=100,
              builds=[dict(bv=False)])
    # The same grid with a raised centre in every detail mesh.
    write_set(folder, "grid_detail", [grid_tile(10, 1.0)], max_tiles=4, max_polys=100,
              builds=[dict(detail_centre=0.25)])

    # An L-shaped room: one corridor of quads along x, a corner, then along z.
    t = Tile(0, 0, 0, (0, -1, 0), (10, 1, 10))
    for i in range(6):
        t.add_rect(i, 0, i + 1, 2)
    t.add_rect(6, 0, 8, 2)
    for k in range(8):
        t.add_rect(6, 2 + k, 8, 3 + k)
    write_set(folder, "lroom", [t], max_tiles=1, max_polys=16)

    # 2 x 2 tiles. Along x = 10 the split points differ (partial overlaps);
    # tile (1, 1) leaves the first unit of its bottom border open (a wall on
    # tile (1, 0)); tile (0, 1) lies 3 units higher than its neighbours
    # (beyond twice the climb) and links to nothing.
    t00 = Tile(0, 0, 0, (0, -1, 0), (10, 1, 10))
    t00.add_rect(0, 0, 10, 5)
    t00.add_rect(0, 5, 10, 10)
    t10 = Tile(1, 0, 0, (10, -1, 0), (20, 1, 10))
    t10.add_rect(10, 0, 20, 3)
    t10.add_rect(10, 3, 20, 10)
    t01 = Tile(0, 1, 0, (0, -1, 10), (10, 4, 20))
    t01.add_rect(0, 10, 10, 20, y=3.0)
    t11 = Tile(1, 1, 0, (10, -1, 10), (20, 1, 20))
    t11.add_rect(11, 10, 15, 20)
    t11.add_rect(15, 10, 20, 20)
    write_set(folder, "tiles2x2", [t00, t10, t01, t11], max_tiles=4, max_polys=8)

    # Two tiles side by side whose border edges lie 0.005 and 0.02 apart.
    for name, gap in (("gap_close", 0.005), ("gap_far", 0.02)):
        a = Tile(0, 0, 0, (0, -1, 0), (10, 1, 10))
        a.add_rect(0, 0, 10, 10)
        b = Tile(1, 0, 0, (10, -1, 0), (20, 1, 10), border_tolerance=0.05)
        b.add_rect(10 + gap, 0, 20, 10)
        write_set(folder, name, [a, b], max_tiles=2, max_polys=4)

    # Off-mesh connections between two platforms of one tile, across to the
    # +x tile, and up to a second layer.
    t0 = Tile(0, 0, 0, (0, -1, 0), (10, 1, 10))
    t0.add_rect(0, 0, 4, 10)
    t0.add_rect(6, 0, 10, 10)
    t0.add_offmesh((3.5, 0, 5), (6.5, 0, 5), 0.5, True, user=100)      # both ways
    t0.add_offmesh((3.5, 0, 2), (6.5, 0, 2), 0.5, False, user=101)     # one way
    t0.add_offmesh((3.5, 0, 8), (5.0, 0, 8), 0.5, True, user=102)      # end beyond the radius
    t0.add_offmesh((9.5, 0, 5), (12.0, 0, 5), 0.5, True, side=0, user=103, cost=7.0)  # into tile (1, 0)
    t0.add_offmesh((1.0, 0, 1), (1.0, 5, 1), 0.5, True, side=3, user=104)  # up to layer 1
    t1 = Tile(1, 0, 0, (10, -1, 0), (20, 1, 10))
    t1.add_rect(10.5, 0, 20, 10)
    tl = Tile(0, 0, 1, (0, 4, 0), (10, 6, 10))
    tl.add_rect(0, 0, 10, 10, y=5.0)
    write_set(folder, "offmesh", [t0, t1, tl], max_tiles=4, max_polys=8)

    # A tile whose detail triangles form a height mesh.
    th = Tile(0, 0, 0, (0, -1, 0), (10, 3, 10), height_mesh=True)
    th.add_poly([(0, 0, 0), (0, 2, 10), (10, 2, 10), (10, 0, 0)])
    write_set(folder, "heightmesh", [th], max_tiles=1, max_polys=4)

    # A floor, a ramp, and a ledge folded back over the ramp.
    to = Tile(0, 0, 0, (0, -1, 0), (10, 3, 10))
    to.add_rect(0, 0, 4, 4)
    to.add_poly([(0, 0, 4), (0, 1, 8), (2, 1, 8), (4, 1, 8), (4, 0, 4)])
    to.add_poly([(0, 1, 8), (2, 1, 8), (2, 1.5, 6), (0, 1.5, 6)])
    write_set(folder, "overlap", [to], max_tiles=1, max_polys=4)

    # Rooms for the crowd, walled by their borders, of unit cells with
    # square pillars left out. "crowdroom" (20 x 12) has an island beyond
    # its east wall that no path reaches; "crowdhall" is 40 x 40 in cells of 2.
    def room_tile(w, d, pillars, size, cell=1):
        t = Tile(0, 0, 0, (0, -1, 0), (size, 1, size))
        for j in range(d):
            for i in range(w):
                if not any(px <= i < px + ps and pz <= j < pz + ps for px, pz, ps in pillars):
                    t.add_rect(i * cell, j * cell, (i + 1) * cell, (j + 1) * cell)
        return t
    room = room_tile(20, 12, [(5, 3, 2), (9, 7, 2), (14, 4, 2)], 30)
    room.add_rect(24, 2, 27, 5)
    write_set(folder, "crowdroom", [room], tile_size=(30.0, 30.0), max_tiles=1, max_polys=256)
    hall = room_tile(20, 20, [(x, z, 1) for x in (4, 9, 14) for z in (4, 9, 14)], 40, cell=2)
    write_set(folder, "crowdhall", [hall], tile_size=(40.0, 40.0), max_tiles=1, max_polys=512)
    # Two platforms joined by one connection both ways.
    tb = Tile(0, 0, 0, (0, -1, 0), (10, 1, 10))
    tb.add_rect(0, 0, 4, 6)
    tb.add_rect(6, 0, 10, 6)
    tb.add_offmesh((3.5, 0, 3), (6.5, 0, 3), 0.5, True, user=200)
    write_set(folder, "crowdlink", [tb], max_tiles=1, max_polys=4)

    # The benchmarks' meshes: a 100 x 100 grid, a 16 x 16 tile and the crowd's hall.
    if len(sys.argv) > 2:
        large = sys.argv[2]
        os.makedirs(large, exist_ok=True)
        write_set(large, "grid10k", [grid_tile(100, 1.0)], max_tiles=1, max_polys=10000, describe=False)
        write_set(large, "tile256", [grid_tile(16, 1.0)], max_tiles=1, max_polys=256, describe=False)
        write_set(large, "crowdhall", [hall], tile_size=(40.0, 40.0), max_tiles=1, max_polys=512, describe=False)


if __name__ == "__main__":
    main()
