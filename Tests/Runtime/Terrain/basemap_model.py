#!/usr/bin/env python3
"""Independent model of the terrain base map: nearest 16.16 sampling of each
splat texture at a mip level matched to the base map's size, weighted by the
alpha maps.

Input (argv[1]), whitespace-separated integers and floats:
  b R n sx sz alphaTextureCount
  per alpha texture: R*R*4 RGBA bytes
  per splat: present; when 1: tx tz ox oz width height mipCount, then each
  mip's RGBA bytes (mip m is max(width >> m, 1) x max(height >> m, 1))
Output: the b*b*4 base map bytes, one line.
"""
import math
import sys

import numpy as np


def wrap(value, size):
    span = size << 16
    if size & (size - 1) == 0:
        return value & (span - 1)
    return value % span


def main():
    tokens = open(sys.argv[1]).read().split()
    pos = 0

    def take(kind=int):
        nonlocal pos
        pos += 1
        return kind(tokens[pos - 1])

    b, R, n = take(), take(), take()
    sx, sz = take(float), take(float)
    alpha_count = take()
    alpha = np.zeros((R * R, n), dtype=np.int64)
    for k in range(alpha_count):
        pixels = np.array([take() for _ in range(R * R * 4)], dtype=np.int64).reshape(R * R, 4)
        for c in range(4):
            if 4 * k + c < n:
                alpha[:, 4 * k + c] = pixels[:, c]
    splats = []
    for s in range(n):
        if not take():
            splats.append(dict(pixels=np.full((1, 4), 255, dtype=np.int64), mw=1, mh=1, su=0, sv=0, u0=0, v0=0))
            continue
        tx, tz, ox, oz = (take(float) for _ in range(4))
        w, h, mips = take(), take(), take()
        chain = []
        for m in range(mips):
            mw, mh = max(w >> m, 1), max(h >> m, 1)
            chain.append(np.array([take() for _ in range(mw * mh * 4)], dtype=np.int64).reshape(mw * mh, 4))
        ux, uz = sx / tx, sz / tz
        q = (w * h) // (max(1, math.floor(b / ux)) * max(1, math.floor(b / uz)))
        mip = int(math.trunc(0.5 * math.log2(q))) if q > 0 else 0
        mip = min(max(mip, 0), mips - 1)
        mw, mh = max(w >> mip, 1), max(h >> mip, 1)
        su = math.trunc(ux * mw / b * 65536)
        sv = math.trunc(uz * mh / b * 65536)
        u0 = math.trunc(mw * ux * (ox / sx) * 65536)
        v0 = wrap(math.trunc(mh * uz * (oz / sz) * 65536) + int(sv / 2), mh)
        splats.append(dict(pixels=chain[mip], mw=mw, mh=mh, su=su, sv=sv, u0=u0, v0=v0))

    out = np.zeros((b, b, 4), dtype=np.int64)
    if n == 0:
        out[:] = 255
    else:
        astep = (R << 16) // b
        v = [sp["v0"] for sp in splats]
        for y in range(b):
            u = [wrap(sp["u0"] + int(sp["su"] / 2), sp["mw"]) for sp in splats]
            arow = (y * astep) >> 16
            for x in range(b):
                acol = (x * astep) >> 16
                total = np.zeros(3, dtype=np.int64)
                for s, sp in enumerate(splats):
                    texel = sp["pixels"][(v[s] >> 16) * sp["mw"] + (u[s] >> 16)]
                    weight = alpha[arow * R + acol, s]
                    total += (weight * texel[:3]) >> 8
                    u[s] = wrap(u[s] + sp["su"], sp["mw"])
                out[y, x, :3] = np.minimum(total, 255)
            for s, sp in enumerate(splats):
                v[s] = wrap(v[s] + sp["sv"], sp["mh"])
    print(" ".join(str(int(value)) for value in out.reshape(-1)))


if __name__ == "__main__":
    main()
