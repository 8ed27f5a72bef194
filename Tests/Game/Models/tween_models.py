#!/usr/bin/env python3
"""numpy float32 model of the tween component's 32 ease curves, for the
managed game tests. Every value crosses as the eight hex digits of its
float32 bits.

  curves SEED PAIRS
      for PAIRS random (start, end) pairs from SEED (plus the pair (0, 1)),
      every curve 0..31 at t in {-0.5, 0, 0.1, ..., 1, 1.5} and at the edge
      inputs 0.9999999, 0.9090909, 0.36363637, 0.72727275: one line
      "curve start end t value".

Arithmetic is float32 step by step; sin, cos, asin, sqrt and the power are
taken in double and rounded to float32; pi is the float32 3.1415927.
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


def main():
    if sys.argv[1] == "curves":
        curves(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit("unknown model " + sys.argv[1])


if __name__ == "__main__":
    main()
