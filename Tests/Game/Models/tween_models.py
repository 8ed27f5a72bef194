#!/usr/bin/env python3
"""numpy float32 model of the tween component's 32 ease curves, for the
managed game tests. Every value crosses as the eight hex digits of its
float32 bits.

  curves SEED PAIRS
      for PAIRS random (start, end) pairs from SEED (plus the pair (0, 1)),
      every curve 0..31 at t in {-0.5, 0, 0.1, ..., 1, 1.5} and at the edge
      inputs 0.9999999, 0.9090909, 0.36363637, 0.72727275: one line
      "curve start end t value".

  chords SEED PATHS
      for PATHS random paths of 2 to 7 points from SEED: one line "n x0 y0
      z0 ... length20 lengthOther", the chord sum of the Catmull-Rom curve
      through the points sampled at 20 n + 1 fractions, and the sum at
      20 (n + 2) + 1 fractions (which a wrong sample count would give).

  dampangle CURRENT TARGET SMOOTH DT [...]
      one damped step from rest of an angle towards a target (taken the
      nearer way round), for each group of four inputs: one line "value".

  damp CURRENT TARGET SMOOTH DT [...]
      one damped step from rest of a value towards a target, for each
      group of four inputs: one line "value".

The curves are float32 step by step; sin, cos, asin, sqrt and the power are
taken in double and rounded to float32; pi is the float32 3.1415927. The
chord sums and the damped step are float64.
"""
import math
import struct
import sys

import numpy as np

f = np.float32
PI = f(3.1415927)
HALF_PI = f(1.5707964)
TWO_PI = f(6.2831855)


def bits(value):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(value)))[0]


def sin(x): return f(math.sin(float(x)))
def cos(x): return f(math.cos(float(x)))
def asin(x): return f(math.asin(float(x)))
def sqrt(x): return f(math.sqrt(float(x))) if x >= 0 else f(float("nan"))
def pow2(x): return f(math.pow(2.0, float(x)))
def clamp01(x): return min(max(x, f(0)), f(1))


def in_quad(s, e, t): c = e - s; return c * t * t + s
def out_quad(s, e, t): c = e - s; return -c * t * (t - f(2)) + s


def in_out_quad(s, e, t):
    c = e - s
    u = t / f(0.5)
    if u < 1:
        return c / f(2) * u * u + s
    u = u - f(1)
    return -c / f(2) * (u * (u - f(2)) - f(1)) + s


def in_cubic(s, e, t): return (e - s) * t * t * t + s
def out_cubic(s, e, t): u = t - f(1); return (e - s) * (u * u * u + f(1)) + s


def in_out_cubic(s, e, t):
    c = e - s
    u = t / f(0.5)
    if u < 1:
        return c / f(2) * u * u * u + s
    u = u - f(2)
    return c / f(2) * (u * u * u + f(2)) + s


def in_quart(s, e, t): return (e - s) * t * t * t * t + s
def out_quart(s, e, t): u = t - f(1); return -(e - s) * (u * u * u * u - f(1)) + s


def in_out_quart(s, e, t):
    c = e - s
    u = t / f(0.5)
    if u < 1:
        return c / f(2) * u * u * u * u + s
    u = u - f(2)
    return -c / f(2) * (u * u * u * u - f(2)) + s


def in_quint(s, e, t): return (e - s) * t * t * t * t * t + s
def out_quint(s, e, t): u = t - f(1); return (e - s) * (u * u * u * u * u + f(1)) + s


def in_out_quint(s, e, t):
    c = e - s
    u = t / f(0.5)
    if u < 1:
        return c / f(2) * u * u * u * u * u + s
    u = u - f(2)
    return c / f(2) * (u * u * u * u * u + f(2)) + s


def in_sine(s, e, t): c = e - s; return -c * cos(t * HALF_PI) + c + s
def out_sine(s, e, t): return (e - s) * sin(t * HALF_PI) + s
def in_out_sine(s, e, t): return -(e - s) / f(2) * (cos(PI * t) - f(1)) + s
def in_expo(s, e, t): return (e - s) * pow2(f(10) * (t - f(1))) + s
def out_expo(s, e, t): return (e - s) * (f(1) - pow2(f(-10) * t)) + s


def in_out_expo(s, e, t):
    c = e - s
    u = t / f(0.5)
    if u < 1:
        return c / f(2) * pow2(f(10) * (u - f(1))) + s
    u = u - f(1)
    return c / f(2) * (f(2) - pow2(f(-10) * u)) + s


def in_circ(s, e, t): return -(e - s) * (sqrt(f(1) - t * t) - f(1)) + s
def out_circ(s, e, t): u = t - f(1); return (e - s) * sqrt(f(1) - u * u) + s


def in_out_circ(s, e, t):
    c = e - s
    u = t / f(0.5)
    if u < 1:
        return -c / f(2) * (sqrt(f(1) - u * u) - f(1)) + s
    u = u - f(2)
    return c / f(2) * (sqrt(f(1) - u * u) + f(1)) + s


def linear(s, e, t): return s + (e - s) * clamp01(t)


def spring(s, e, t):
    u = clamp01(t)
    v = (sin(u * PI * (f(0.2) + f(2.5) * u * u * u)) * f(math.pow(float(f(1) - u), float(f(2.2)))) + u) * \
        (f(1) + f(1.2) * (f(1) - u))
    return s + (e - s) * v


def out_bounce(s, e, t):
    c = e - s
    k = f(7.5625)
    if t < f(1) / f(2.75):
        return c * (k * t * t) + s
    if t < f(2) / f(2.75):
        u = t - f(1.5) / f(2.75)
        return c * (k * u * u + f(0.75)) + s
    if float(t) < 2.5 / 2.75:
        u = t - f(2.25) / f(2.75)
        return c * (k * u * u + f(0.9375)) + s
    u = t - f(2.625) / f(2.75)
    return c * (k * u * u + f(0.984375)) + s


def in_bounce(s, e, t): c = e - s; return c - out_bounce(f(0), c, f(1) - t) + s


def in_out_bounce(s, e, t):
    c = e - s
    if t < f(0.5):
        return in_bounce(f(0), c, t * f(2)) * f(0.5) + s
    return out_bounce(f(0), c, t * f(2) - f(1)) * f(0.5) + c * f(0.5) + s


BACK = f(1.70158)


def in_back(s, e, t): return (e - s) * t * t * ((BACK + f(1)) * t - BACK) + s
def out_back(s, e, t): u = t - f(1); return (e - s) * (u * u * ((BACK + f(1)) * u + BACK) + f(1)) + s


def in_out_back(s, e, t):
    k = BACK * f(1.525)
    c = e - s
    u = t / f(0.5)
    if u < 1:
        return c / f(2) * (u * u * ((k + f(1)) * u - k)) + s
    u = u - f(2)
    return c / f(2) * (u * u * ((k + f(1)) * u + k) + f(2)) + s


P = f(0.3)
Q = P / f(4)


def in_elastic(s, e, t):
    c = e - s
    if t == 0:
        return s
    if t == 1:
        return s + c
    u = t - f(1)
    return -(c * pow2(f(10) * u) * sin((u - Q) * TWO_PI / P)) + s


def out_elastic(s, e, t):
    c = e - s
    if t == 0:
        return s
    if t == 1:
        return s + c
    return c * pow2(f(-10) * t) * sin((t - P * f(0.25)) * TWO_PI / P) + c + s


def in_out_elastic(s, e, t):
    c = e - s
    if t == 0:
        return s
    u = t / f(0.5)
    if u == 2:
        return s + c
    v = u - f(1)
    if u < 1:
        return f(-0.5) * (c * pow2(f(10) * v) * sin((v - Q) * TWO_PI / P)) + s
    return c * pow2(f(-10) * v) * sin((v - Q) * TWO_PI / P) * f(0.5) + c + s


CURVES = [in_quad, out_quad, in_out_quad, in_cubic, out_cubic, in_out_cubic, in_quart, out_quart, in_out_quart,
          in_quint, out_quint, in_out_quint, in_sine, out_sine, in_out_sine, in_expo, out_expo, in_out_expo,
          in_circ, out_circ, in_out_circ, linear, spring, in_bounce, out_bounce, in_out_bounce, in_back, out_back,
          in_out_back, in_elastic, out_elastic, in_out_elastic]


def curves(seed, pairs):
    rng = np.random.default_rng(seed)
    starts = [f(0)] + [f(x) for x in rng.uniform(-100, 100, pairs)]
    ends = [f(1)] + [f(x) for x in rng.uniform(-100, 100, pairs)]
    ts = [f(-0.5)] + [f(k) / f(10) for k in range(11)] + [f(1.5), f(0.9999999), f(0.9090909), f(0.36363637),
                                                             f(0.72727275)]
    with np.errstate(all="ignore"):
        for number, curve in enumerate(CURVES):
            for s, e in zip(starts, ends):
                for t in ts:
                    value = f(curve(s, e, t))
                    print(bits(f(number)), bits(s), bits(e), bits(t), bits(value))


def unbits(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def control_points(points):
    """The path's points with a mirrored point at each end, or on a closed
    path the neighbours across the join."""
    c = np.vstack([2 * points[0] - points[1], points, 2 * points[-1] - points[-2]])
    if np.sum((points[0] - points[-1]) ** 2) < 9.99999944e-11:
        c[0], c[-1] = points[-2], points[1]
    return c


def catmull_rom(c, ts):
    sections = len(c) - 3
    i = np.minimum(np.floor(ts * sections).astype(int), sections - 1)
    u = (ts * sections - i)[:, None]
    a, b, d1, d = c[i], c[i + 1], c[i + 2], c[i + 3]
    return 0.5 * ((-a + 3 * b - 3 * d1 + d) * u ** 3 + (2 * a - 5 * b + 4 * d1 - d) * u ** 2 + (-a + d1) * u + 2 * b)


def chord_sum(points, samples):
    curve = catmull_rom(control_points(points), np.arange(samples + 1) / samples)
    return float(np.sum(np.linalg.norm(np.diff(curve, axis=0), axis=1)))


def chords(seed, paths):
    rng = np.random.default_rng(seed)
    for _ in range(paths):
        n = int(rng.integers(2, 8))
        points = rng.uniform(-5, 5, (n, 3)).astype(np.float32).astype(np.float64)
        print(n, " ".join(bits(v) for v in points.ravel()), bits(chord_sum(points, 20 * n)),
              bits(chord_sum(points, 20 * (n + 2))))


def damp_angle(current, target, smooth, dt):
    target = current + ((target - current) % 360.0 - (360.0 if (target - current) % 360.0 > 180.0 else 0.0))
    return damp(current, target, smooth, dt)


def damp(current, target, smooth, dt):
    """A critically damped spring's step from rest, landing on the target
    rather than passing it."""
    smooth = max(0.0001, smooth)
    omega = 2.0 / smooth
    x = omega * dt
    decay = 1.0 / (1.0 + x + 0.48 * x * x + 0.235 * x * x * x)
    change = current - target
    temp = omega * change * dt
    output = target + (change + temp) * decay
    if (target - current > 0) == (output > target):
        output = target
    return output


def main():
    if sys.argv[1] == "curves":
        curves(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "chords":
        chords(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "dampangle":
        values = [unbits(v) for v in sys.argv[2:]]
        for k in range(0, len(values), 4):
            print(bits(damp_angle(*values[k:k + 4])))
    elif sys.argv[1] == "damp":
        values = [unbits(v) for v in sys.argv[2:]]
        for k in range(0, len(values), 4):
            print(bits(damp(*values[k:k + 4])))
    else:
        sys.exit("unknown model " + sys.argv[1])


if __name__ == "__main__":
    main()
