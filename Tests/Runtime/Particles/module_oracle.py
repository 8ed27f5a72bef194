#!/usr/bin/env python3
"""Distribution checks and models for the particle module tests, one case a line.

Every sample line is a name, its parameters and then the samples' numbers;
the answer is the smallest p-value of the scipy.stats tests that the samples
follow the named distribution (uniform over the volume, surface or area):

  ball R x y z ...       uniform in the ball of radius R: (|p|/R)^3, the polar
                         cosine and the azimuth each uniform
  sphere R x y z ...     uniform on the sphere of radius R (cosine, azimuth)
  disc R x y z ...       uniform on the disc of radius R in the xy plane
  box HX HY HZ x y z ... uniform in the box [-H, H] per axis (an axis with
                         H = 0 must be exactly 0)

  chisq O1 O2 ... | P1 P2 ...
                         the chi-square test of the observed counts against the
                         expected shares

Models (exact answers, not tests):
  axisrandoms SEED K     -> "u_x u_y u_z" as float32 bits: the three unit randoms
                           of a generator seeded with SEED + K
  fineint KIND S A T,V T,V ...
                         -> the closed forms' reference for a piecewise-linear
                           curve through the keys over normalized age, from rest
                           at the origin by explicit steps of 1e-5 s in double:
                           KIND velocity: "x", the distance after A seconds of a
                           velocity curve(a / S); KIND force: "x v", distance and
                           speed under a force curve(a / S)
  firstdraw SEED K       -> "drawn u_bits": the first draw of a generator seeded
                           with SEED + K and its unit random's float32 bits
  table TIME,R,G,B,A ... | T T ...
                         -> one line "r g b a" per T: a gradient lookup table's colour
                           at each t: the 16-bit key, the segment's factor
                           2^24 // (next - time) + 1, the flooring lerp
  cachekey X Y Z DX DY DZ V
                         -> the plane cache's key (decimal) of a world point and
                           direction with voxel size V: the cell (floor x/V,
                           floor y/4V, floor z/V) as three little-endian int32,
                           MurmurHash64A with the seed 0xDEADBEEF:409413374,
                           XOR the direction's axis code (x wins ties, then y)
  pulse T F M S          -> the pulsed strength S (1 + M (cos a + cos 0.05a +
                           cos 0.375a) 0.333), a = float(T) pi F, in float32
"""
import sys

import numpy as np

M32 = 0xFFFFFFFF
SCALE = np.frombuffer(np.uint32(0x34000001).tobytes(), dtype=np.float32)[0]


def seeded(s):
    x = s & M32
    y = (x * 1812433253 + 1) & M32
    z = (y * 1812433253 + 1) & M32
    w = (z * 1812433253 + 1) & M32
    return [x, y, z, w]


def draw(state):
    x, y, z, w = state
    t = (x ^ (x << 11)) & M32
    w2 = (w ^ (w >> 19) ^ t ^ (t >> 8)) & M32
    state[:] = [y, z, w, w2]
    return w2


def unit(r):
    return np.float32(r & 0x7FFFFF) * SCALE


def bits(f):
    return int(np.frombuffer(np.float32(f).tobytes(), dtype=np.uint32)[0])


def uniform_p(values, lo, hi):
    from scipy import stats  # only the distribution checks need it

    return stats.kstest(values, stats.uniform(loc=lo, scale=hi - lo).cdf).pvalue


def azimuth_p(points):
    return uniform_p(np.arctan2(points[:, 1], points[:, 0]), -np.pi, np.pi)


def check(name, params, points):
    ps = []
    if name == "ball":
        r = params[0]
        n = np.linalg.norm(points, axis=1)
        ps.append(uniform_p((n / r) ** 3, 0.0, 1.0))
        ps.append(uniform_p(points[:, 2] / n, -1.0, 1.0))
        ps.append(azimuth_p(points))
        if np.any(n > r * (1 + 1e-5)):
            ps.append(0.0)
    elif name == "sphere":
        r = params[0]
        n = np.linalg.norm(points, axis=1)
        if np.any(np.abs(n - r) > 1e-4 * r):
            ps.append(0.0)
        ps.append(uniform_p(points[:, 2] / n, -1.0, 1.0))
        ps.append(azimuth_p(points))
    elif name == "disc":
        r = params[0]
        n = np.hypot(points[:, 0], points[:, 1])
        if np.any(points[:, 2] != 0.0) or np.any(n > r * (1 + 1e-5)):
            ps.append(0.0)
        ps.append(uniform_p((n / r) ** 2, 0.0, 1.0))
        ps.append(azimuth_p(points))
    elif name == "box":
        for k in range(3):
            h = params[k]
            if h == 0.0:
                ps.append(1.0 if np.all(points[:, k] == 0.0) else 0.0)
            else:
                ps.append(uniform_p(points[:, k], -h, h))
    print(f"{min(ps):.9g}")


def murmur64a(data, seed):
    """MurmurHash64A over bytes, as 64-bit unsigned arithmetic."""
    mask = (1 << 64) - 1
    m = 0xC6A4A7935BD1E995
    r = 47
    h = (seed ^ (len(data) * m)) & mask
    whole = len(data) // 8 * 8
    for i in range(0, whole, 8):
        k = int.from_bytes(data[i:i + 8], "little")
        k = (k * m) & mask
        k ^= k >> r
        k = (k * m) & mask
        h ^= k
        h = (h * m) & mask
    tail = data[whole:]
    if tail:
        h ^= int.from_bytes(tail, "little")
        h = (h * m) & mask
    h ^= h >> r
    h = (h * m) & mask
    h ^= h >> r
    return h


def main():
    params_of = {"ball": 1, "sphere": 1, "disc": 1, "box": 3}
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        name = words[0]
        if name in params_of:
            k = params_of[name]
            params = list(map(float, words[1:1 + k]))
            points = np.array(list(map(float, words[1 + k:])), dtype=np.float64).reshape(-1, 3)
            check(name, params, points)
        elif name == "chisq":
            from scipy import stats
            bar = words.index("|")
            observed = np.array(list(map(float, words[1:bar])))
            shares = np.array(list(map(float, words[bar + 1:])))
            print(f"{stats.chisquare(observed, observed.sum() * shares / shares.sum()).pvalue:.9g}")
        elif name == "axisrandoms":
            state = seeded((int(words[1]) + int(words[2], 0)) & M32)
            print(" ".join(str(bits(unit(draw(state)))) for _ in range(3)))
        elif name == "fineint":
            kind, life, age = words[1], float(words[2]), float(words[3])
            keys = np.array([list(map(float, w.split(","))) for w in words[4:]])
            h = 1e-5
            n = int(round(age / h))
            a = (np.arange(n) + 0.5) * h  # midpoints
            value = np.interp(a / life, keys[:, 0], keys[:, 1])
            if n == 0:
                print("0" if kind == "velocity" else "0 0")
            elif kind == "velocity":
                print(f"{np.sum(value) * h:.9g}")
            else:
                v = np.cumsum(value) * h
                x = np.sum(v - 0.5 * value * h) * h
                print(f"{x:.9g} {v[-1]:.9g}")
        elif name == "firstdraw":
            r = draw(seeded((int(words[1]) + int(words[2], 0)) & M32))
            print(f"{r} {bits(unit(r))}")
        elif name == "table":
            bar = words.index("|")
            entries = [list(map(int, w.split(","))) for w in words[1:bar]]
            times = [e[0] for e in entries]
            out = []
            for w in words[bar + 1:]:
                t = np.float32(float(w))
                u = np.float32(0) if t < 0 else (np.float32(1) if t > 1 else t)
                key = int(np.float32(u * np.float32(65535) + np.float32(0.5)))
                if len(entries) < 2:
                    out.append("255 255 255 255")
                    continue
                key = min(max(key, times[0]), times[-1])
                i = next(k for k in range(len(times) - 1) if times[k + 1] >= key)
                gap = times[i + 1] - times[i]
                factor = (1 << 24) // (gap if gap else 1) + 1
                f = ((key - times[i]) * factor) >> 16
                a, b = entries[i][1:], entries[i + 1][1:]
                out.append(" ".join(str(a[c] + (((b[c] - a[c]) * f) >> 8)) for c in range(4)))
            print("\n".join(out))
        elif name == "cachekey":
            f = np.float32
            x, y, z, dx, dy, dz, v = (f(float(w)) for w in words[1:8])
            cell = [int(np.floor(x / v)), int(np.floor(y / (f(4) * v))), int(np.floor(z / v))]
            data = b"".join(int(c & M32).to_bytes(4, "little") for c in cell)
            ax, ay, az = abs(dx), abs(dy), abs(dz)
            if ax >= ay and ax >= az:
                code = 0 if dx > 0 else 1
            elif ay >= az:
                code = 2 if dy > 0 else 3
            else:
                code = 4 if dz > 0 else 5
            seed = (0xDEADBEEF << 32) | 409413374
            print(murmur64a(data, seed) ^ code)
        elif name == "pulse":
            f = np.float32
            t, freq, mag, s = (float(w) for w in words[1:5])
            a = f(np.float32(t) * np.float32(np.pi) * f(freq))
            c = f(np.cos(a)) + f(np.cos(f(0.05) * a)) + f(np.cos(f(0.375) * a))
            print(f"{float(f(s) * (f(1) + f(mag) * (c * f(0.333)))):.9g}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
